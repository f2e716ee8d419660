// Runs the window tests on a QApplication set up as the program sets up its
// own: the same font substitution, translations and icon, with settings of
// their own.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ui/application.h"
#include "window_test.h"

int main(int argc, char** argv) {
  // Qt keeps the file dialog's state (folders visited, column widths) in the
  // user's settings: the tests keep theirs in a folder of their own, so that
  // they neither read nor change the user's.
  const QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
  QApplication app(argc, argv);
  if (!zorvik::ui::PrepareApplication(app).translationsLoaded) {
    qWarning("Qt's Japanese translations are missing (qt6-translations-l10n)");
    return 1;
  }
  QApplication::setQuitOnLastWindowClosed(false);  // each test opens its own window
  int status = 0;
  {
    WindowTest window;
    status |= QTest::qExec(&window, argc, argv);
  }
  {
    QtServicesTest services;
    status |= QTest::qExec(&services, argc, argv);
  }
  return status;
}
