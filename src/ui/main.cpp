// The window program: sets up Qt, installs the Qt message boxes and starts
// the program in Main, which creates the codec object and then the window,
// handing it the file named on the command line, if any; --help and
// --version print and end instead.

#include <cstdio>
#include <memory>

#include <QApplication>

#include "app/modZorvik.h"
#include "ui/application.h"
#include "ui/frmZorvik.h"
#include "ui/qt_services.h"
#include "ui/window_logic.h"

#ifndef ZORVIK_VERSION
#define ZORVIK_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  // --help and --version are answered before Qt starts, so that they need no
  // display.
  if (argc > 1 && argv[1] != nullptr) {
    if (const auto output = zorvik::ui::OptionOutput(argv[1], "zorvik", ZORVIK_VERSION)) {
      std::fputs(output->c_str(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }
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
