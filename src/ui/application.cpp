#include "ui/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QStringList>
#include <QTranslator>

#include "ui/zorvik.xpm"

namespace zorvik::ui {

namespace {
const QString kWindowFamily = QStringLiteral("MS UI Gothic");
}

QFont WindowFont() {
  QFont font(kWindowFamily, 9, QFont::Normal, false);
  font.setUnderline(false);
  return font;
}

QIcon ZorvikIcon() { return QIcon(QPixmap(zorvik_xpm)); }

ApplicationSetup PrepareApplication(QApplication& app) {
  // Proportional first, as the family it stands in for is.
  QFont::insertSubstitutions(kWindowFamily, {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                             QStringLiteral("Noto Sans CJK JP")});
  QApplication::setFont(WindowFont());
  QApplication::setWindowIcon(ZorvikIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("zorvik"));

  // The whole interface is Japanese, whatever the system's language: Qt's own
  // texts, and the dates, sizes and file types the file dialog shows.
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  ApplicationSetup setup;
  auto* translator = new QTranslator(&app);
  if (translator->load(japanese, QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    setup.translationsLoaded = QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
  return setup;
}

}  // namespace zorvik::ui
