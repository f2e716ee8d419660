#include "ui/qt_services.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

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

// Qt's file list writes sizes and dates in the system's locale, whatever the
// application's is, and asks for a folder's type under a name that Qt's own
// Japanese catalogue (qtbase_ja) holds only for the file dialog. These three
// columns are given here in the application's locale and from that entry of
// the catalogue, so that the whole list reads Japanese.
class ApplicationLocaleFileList : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
      case kSizeColumn:
        return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
      case kTypeColumn:
        if (files->isDir(source)) return QCoreApplication::translate("QFileDialog", "Folder");
        break;
      case kDateColumn:
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }

 public:
  // QFileSystemModel's columns: name, size, type, date modified.
  static constexpr int kSizeColumn = 1;
  static constexpr int kTypeColumn = 2;
  static constexpr int kDateColumn = 3;
};

// The width a column of the detail view needs for the widest of texts, each
// digit taken at the font's widest, or the width it has when that is more.
void FitColumn(QTreeView* view, int column, const QStringList& texts) {
  const QFontMetrics metrics(view->font());
  QChar widestDigit = QLatin1Char('0');
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit))
      widestDigit = QLatin1Char(digit);
  }
  QHeaderView* header = view->header();
  int width = std::max(header->sectionSize(column), header->sectionSizeHint(column));
  for (const QString& text : texts) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    for (QChar& c : option.text) {
      if (c.isDigit()) c = widestDigit;
    }
    width = std::max(width, view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width());
  }
  header->resizeSection(column, width);
}

// Qt gives the detail view's size column the width of "128.88 GB" in the
// dialog's font, and the date column that of its own date format. The
// Japanese unit バイト, grouped figures ("1,024.00 MiB") and the application's
// dates ("2027/01/01 21:24") need more, and were cut short. Both columns get
// the width of the widest text they can show.
void FitColumns(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr) return;
  // The largest figure of each unit: 1,023 bytes, then 1,024.00 of every
  // binary unit (a size just below the next one rounds up), 8.00 EiB last.
  const qint64 samples[] = {1023,
                            (qint64{1} << 20) - 1,
                            (qint64{1} << 30) - 1,
                            (qint64{1} << 40) - 1,
                            (qint64{1} << 50) - 1,
                            (qint64{1} << 60) - 1,
                            std::numeric_limits<qint64>::max()};
  QStringList sizes;
  for (const qint64 bytes : samples) sizes << QLocale().formattedDataSize(bytes);
  FitColumn(view, ApplicationLocaleFileList::kSizeColumn, sizes);
  // Every field of a date at its most digits: a two-digit month, day and hour.
  const QDateTime widestDate(QDate(2000, 12, 28), QTime(23, 59, 59));
  FitColumn(view, ApplicationLocaleFileList::kDateColumn, {QLocale().toString(widestDate, QLocale::ShortFormat)});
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
  const bool question = (style & 0x0F) == kStyleYesNo;
  QMessageBox box(IconOfStyle(style), QString::fromStdString(title), QString::fromStdString(text),
                  question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  if (question) {
    // Every question asks before something is replaced: No is the default,
    // so that Enter keeps the files. Escape and closing the box answer No.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
  }
  // A run does not yield to the window: input that came in meanwhile goes to
  // the window now, before the box takes the screen (the window decides what
  // becomes of it during a run), and the busy cursor of a run gives way to
  // the normal one while the box is up.
  QCoreApplication::processEvents();
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::restoreOverrideCursor();
  box.exec();
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!question) return 1;  // OK is the only button, and closing the box counts as OK
  return box.clickedButton() == box.button(QMessageBox::Yes) ? kAnswerYes : kAnswerNo;
}

DialogOutcome QtCommonDialog::ShowOpen() {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The description already lists its patterns; Qt's copy of them stays hidden.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setProxyModel(new ApplicationLocaleFileList(&dialog));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((Flags & kFlagFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (const QString filters = QtNameFilters(Filter); !filters.isEmpty()) dialog.setNameFilter(filters);
  dialog.setDirectory(InitDir.empty() ? QDir::currentPath() : PathToQString(InitDir));
  dialog.selectFile(PathToQString(FileName));
  FitColumns(dialog);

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
