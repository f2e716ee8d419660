// The window program: sets up Qt, installs the Qt message boxes and starts
// the program in Main, which creates the codec object and then the window,
// handing it the file named on the command line, if any.

#include <memory>

#include <QApplication>

#include "app/modZorvik.h"
#include "ui/application.h"
#include "ui/frmZorvik.h"
#include "ui/qt_services.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zorvik::ui::PrepareApplication(app);
  zorvik::ui::QtMessageBoxService messages;
  zorvik::SetMessageBoxService(&messages);

  std::unique_ptr<zorvik::ui::frmZorvik> window;
  int status = 0;
  try {
    // QApplication has taken its own options out of argv; a file named
    // after them goes into the window.
    zorvik::Main([&] { window = zorvik::ui::ShowMainWindow(argc, argv); });
    if (window && !window->programEnded()) {
      QObject::connect(window.get(), &zorvik::ui::frmZorvik::ended, &app, &QCoreApplication::quit,
                       Qt::QueuedConnection);
      status = QApplication::exec();
    }
  } catch (const zorvik::ProgramEnd&) {
    // Main has reported a failure; the program ends here.
  }
  window.reset();
  zorvik::SetMessageBoxService(nullptr);
  return status;
}
