#include "ui/qt_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace zorvik::ui {

namespace {

constexpr std::int32_t kFlagFileMustExist = 0x1000;

QMessageBox::Icon IconOfStyle(std::int16_t style) {
  switch (style & 0x70) {
    case 16: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case 64: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

QString PathToQString(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathFromQString(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString QtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

std::int16_t QtMessageBoxService::Show(const std::string& text, std::int16_t style,
                                       const std::string& title) {
  QMessageBox box(IconOfStyle(style), QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return 1;  // OK is the only button, and closing the box counts as OK
}

DialogOutcome QtCommonDialog::ShowOpen() {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The description already lists its patterns; Qt's copy of them stays hidden.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((Flags & kFlagFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (const QString filters = QtNameFilters(Filter); !filters.isEmpty()) dialog.setNameFilter(filters);
  dialog.setDirectory(InitDir.empty() ? QDir::currentPath() : PathToQString(InitDir));
  dialog.selectFile(PathToQString(FileName));

  DialogOutcome outcome;
  const QStringList chosen = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  if (chosen.isEmpty()) {
    outcome.kind = DialogOutcome::Kind::Cancelled;
    return outcome;
  }
  outcome.kind = DialogOutcome::Kind::Chosen;
  outcome.path = PathFromQString(chosen.first());
  FileName = outcome.path;
  return outcome;
}

}  // namespace zorvik::ui
