// The Qt message boxes and Qt's own file-open dialog, shown for real on the
// offscreen platform and answered from a timer, as a user would.

#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "common/modCommon.h"
#include "ui/qt_services.h"
#include "window_test.h"

using zorvik::DialogOutcome;
using zorvik::ui::QtCommonDialog;
using zorvik::ui::QtMessageBoxService;

namespace {

// Puts up the real message boxes and the real file-open dialog and answers them while they are
// modal. A test first starts a timer through WhenModalShown and then makes the blocking call,
// GFnc_ShowMessage or ShowOpen. The timer fires inside that call's own event loop, where the
// answering lambda copies what the window shows into locals of the test and closes it. The locals
// are compared once the call has returned. The message service is one static object, which init
// hands to the program by pointer before a test and cleanup takes out again.
QtMessageBoxService qtMessages;

// Runs answer on the modal window as soon as it is up; the answer must close
// it. The watch ends when the returned timer goes.
std::unique_ptr<QTimer> WhenModalShown(std::function<void(QWidget*)> answer) {
  // The caller must keep the returned timer in a variable until the blocking call has returned; a
  // discarded result would end the watch at once.
  auto timer = std::make_unique<QTimer>();
  // The timer is the connection's context object as well as its sender, so the lambda goes with it
  // and cannot run later on references to a finished test's locals.
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [watch = timer.get(), answer] {
    // Until a modal window is up this is null and the tick does nothing; the next one looks again.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before answer runs, because an answer may process events itself (DetailView waits
      // for the list to fill), and a further tick would then answer the same window a second time.
      watch->stop();
      answer(modal);
    }
  });
  // Repeating, every 10 ms, since the window need not be up by the first tick. It has to start
  // before the blocking call, which does not return until the window is closed.
  timer->start(10);
  return timer;
}

// The open dialog as encode mode shows it, in folder.
void SetUpEncodeDialog(QtCommonDialog& dialog, const QTemporaryDir& folder) {
  dialog.Filter = "LS11ファイル (*.ls11)|*.ls11";
  dialog.Flags = zorvik::kOpenDialogFlags;
  dialog.InitDir = zorvik::ui::PathFromQString(folder.path());
  dialog.CancelError = true;
}

// The file dialog's detail view once its list holds rows entries (the list
// fills in on a thread of its own); nullptr when modal is no file dialog,
// which is then closed, or the list does not fill.
QTreeView* DetailView(QWidget* modal, int rows) {
  // Any other kind of modal window is closed here, so that the blocked call returns and the test
  // fails instead of hanging.
  auto* fileDialog = qobject_cast<QFileDialog*>(modal);
  if (!fileDialog) {
    modal->close();
    return nullptr;
  }
  // "treeView" is the object name inside Qt's own widget dialog; a platform's native dialog has no
  // such child to find.
  auto* view = fileDialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view || !view->model()) return nullptr;
  // Waiting here processes events, which lets the list's updates arrive. Rows are counted below
  // the view's root index, that is, in the folder being shown, and the wait gives up after 5
  // seconds.
  if (!QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == rows; }, 5000)) return nullptr;
  return view;
}

}  // namespace

// Qt Test calls init before and cleanup after each test function, and for a function with data,
// around each row.
void QtServicesTest::init() { zorvik::SetMessageBoxService(&qtMessages); }
void QtServicesTest::cleanup() { zorvik::SetMessageBoxService(nullptr); }

// translate returns the source text when no loaded catalogue has an entry, so missing translations
// show up here as "Cancel" against キャンセル.
void QtServicesTest::translations() {
  // Qt's own texts read in Japanese: the dialog's standard buttons.
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Open"), QStringLiteral("開く"));
}

void QtServicesTest::nameFilters_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("qt");

  // The description already ends in its pattern and the pattern half is appended in parentheses
  // again, so "(*.ls11)" appears twice in the result.
  QTest::newRow("encode") << "LS11ファイル (*.ls11)|*.ls11" << "LS11ファイル (*.ls11) (*.ls11)";
  // Semicolons between patterns become blanks, the separator Qt's name filters use.
  QTest::newRow("decode") << "天翔記LS11圧縮ファイル (*.nb6;*.n6p)|*.nb6;*.n6p"
                          << "天翔記LS11圧縮ファイル (*.nb6;*.n6p) (*.nb6 *.n6p)";
  // The fields alternate between description and pattern: A, *.a, B and *.b;*.c make two filters,
  // which Qt wants joined by ";;".
  QTest::newRow("two pairs") << "A|*.a|B|*.b;*.c" << "A (*.a);;B (*.b *.c)";
  QTest::newRow("none") << "" << "";
}

void QtServicesTest::nameFilters() {
  QFETCH(QString, filter);
  QFETCH(QString, qt);
  QCOMPARE(zorvik::ui::QtNameFilters(filter.toStdString()), qt);
}

void QtServicesTest::messageBox_data() {
  QTest::addColumn<QString>("text");
  // The rows pair 16 with the Critical icon, 48 with Warning and 64 with Information.
  QTest::addColumn<int>("style");
  QTest::addColumn<QString>("title");
  QTest::addColumn<int>("icon");  // -1: no box at all
  QTest::addColumn<QString>("shownTitle");

  const QString report = QStringLiteral("予期せぬエラーが発生しました。\r\nオーバーフローしました。\r\nFnc_GetPosVal\r\n");
  QTest::newRow("critical") << report << 16 << "予期せぬエラー" << int(QMessageBox::Critical) << "予期せぬエラー";
  QTest::newRow("warning") << "入力ファイル名が入力されていません。" << 48 << "入力エラー"
                           << int(QMessageBox::Warning) << "入力エラー";
  QTest::newRow("information") << "処理が完了しました。" << 64 << "完了" << int(QMessageBox::Information)
                               << "完了";
  // Blanks at either end must survive in the text and in the title, and the tags must appear as
  // typed, which is why messageBox also checks for the plain text format.
  QTest::newRow("spaces kept") << "  <b>x</b>  " << 64 << " 完了 " << int(QMessageBox::Information) << " 完了 ";
  // A title of nothing but blanks is replaced by the program's name, unlike the one above, which
  // has a word between its blanks.
  QTest::newRow("blank title") << "x" << 48 << "   " << int(QMessageBox::Warning) << "Zorvik";
  // Blank text puts up no box. The last column is not looked at, since messageBox returns before
  // comparing titles.
  QTest::newRow("blank text") << "   " << 64 << "完了" << -1 << "";
}

void QtServicesTest::messageBox() {
  QFETCH(QString, text);
  QFETCH(int, style);
  QFETCH(QString, title);
  QFETCH(int, icon);
  QFETCH(QString, shownTitle);

  // Filled in while the box is up. shown stays false if no box came or it was not the expected
  // kind.
  struct Seen {
    bool shown = false;
    int icon = 0;
    QString text, title, okText;
    Qt::TextFormat format = Qt::AutoText;
    qsizetype buttons = 0;
  } seen;
  const auto watch = WhenModalShown([&seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // A window that is no message box, or has no OK button, gives null here and is closed below,
    // so the test fails on seen.shown rather than blocking.
    QAbstractButton* ok = box ? box->button(QMessageBox::Ok) : nullptr;
    if (!ok) {
      modal->close();
      return;
    }
    // Everything is copied before the click, because the click ends the box.
    seen = {true, int(box->icon()), box->text(), box->windowTitle(), ok->text(), box->textFormat(),
            box->buttons().size()};
    QTest::mouseClick(ok, Qt::LeftButton);
  });

  // Blocks until the lambda above has clicked OK. With blank text it returns without a box, and
  // the watch finds nothing to answer.
  const std::int16_t result =
      zorvik::GFnc_ShowMessage(text.toStdString(), std::int16_t(style), title.toStdString());

  if (icon < 0) {
    // The result is 0 when no box was shown and 1 when OK was clicked.
    QCOMPARE(result, std::int16_t(0));
    QVERIFY(!seen.shown);
    return;
  }
  QVERIFY(seen.shown);
  QCOMPARE(result, std::int16_t(1));
  QCOMPARE(seen.icon, icon);
  QCOMPARE(seen.text, text);
  QCOMPARE(seen.format, Qt::PlainText);
  QCOMPARE(seen.title, shownTitle);
  QCOMPARE(seen.buttons, qsizetype(1));
  QCOMPARE(seen.okText, QCoreApplication::translate("QPlatformTheme", "OK"));
}

void QtServicesTest::fileDialog_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("shownFilter");  // what the type box shows
  QTest::addColumn<bool>("withInitDir");
  QTest::addColumn<QString>("typed");  // typed into the name field; empty: cancel

  // The type box shows the description alone, without the second pattern group that nameFilters
  // expects in the string given to Qt.
  QTest::newRow("encode, choose") << "LS11ファイル (*.ls11)|*.ls11" << "LS11ファイル (*.ls11)" << true
                                  << "GAME.ls11";
  QTest::newRow("decode, cancel") << "天翔記LS11圧縮ファイル (*.nb6;*.n6p)|*.nb6;*.n6p"
                                  << "天翔記LS11圧縮ファイル (*.nb6;*.n6p)" << true << "";
  QTest::newRow("default folder") << "LS11ファイル (*.ls11)|*.ls11" << "LS11ファイル (*.ls11)" << false
                                  << "";
}

void QtServicesTest::fileDialog() {
  QFETCH(QString, filter);
  QFETCH(QString, shownFilter);
  QFETCH(bool, withInitDir);
  QFETCH(QString, typed);

  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  // An empty file is enough: the dialog is expected in existing-file mode, so the typed name has
  // to exist before Return can accept it.
  QFile game(folder.filePath(QStringLiteral("GAME.ls11")));
  QVERIFY(game.open(QIODevice::WriteOnly));
  game.close();

  QtCommonDialog dialog;
  dialog.Filter = filter.toStdString();
  dialog.Flags = zorvik::kOpenDialogFlags;
  dialog.InitDir = withInitDir ? zorvik::ui::PathFromQString(folder.path()) : std::string();
  dialog.CancelError = true;

  struct Seen {
    // The starting values of native and existingOnly are the wrong ones, so neither check can pass
    // unless the lambda has read the dialog.
    bool shown = false, native = true, existingOnly = false;
    QString directory, nameField, typeBox, title;
  } seen;
  const auto watch = WhenModalShown([&](QWidget* modal) {
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    if (!fileDialog) {
      modal->close();
      return;
    }
    auto* nameField = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* typeBox = fileDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    // A missing child widget is noted as "?". An empty string would not do, because the name field
    // is expected to be empty.
    seen = {true,
            !fileDialog->testOption(QFileDialog::DontUseNativeDialog),
            fileDialog->fileMode() == QFileDialog::ExistingFile,
            fileDialog->directory().absolutePath(),
            nameField ? nameField->text() : QStringLiteral("?"),
            typeBox ? typeBox->currentText() : QStringLiteral("?"),
            fileDialog->windowTitle()};
    // Without a name to type, or a field to type it in, the dialog is rejected so that ShowOpen
    // returns.
    if (typed.isEmpty() || !nameField) {
      fileDialog->reject();
      return;
    }
    QTest::keyClicks(nameField, typed);
    QTest::keyClick(nameField, Qt::Key_Return);
  });

  const DialogOutcome outcome = dialog.ShowOpen();

  QVERIFY(seen.shown);
  QVERIFY(!seen.native);
  QVERIFY(seen.existingOnly);
  // An empty InitDir opens the dialog in the process's current directory.
  QCOMPARE(seen.directory, withInitDir ? QDir(folder.path()).absolutePath() : QDir::currentPath());
  QCOMPARE(seen.nameField, QString());
  QCOMPARE(seen.typeBox, shownFilter);
  QCOMPARE(seen.title, QStringLiteral("開く"));  // the default title, in Japanese
  if (typed.isEmpty()) {
    QCOMPARE(int(outcome.kind), int(DialogOutcome::Kind::Cancelled));
  } else {
    QCOMPARE(int(outcome.kind), int(DialogOutcome::Kind::Chosen));
    // Only the bare name was typed; the outcome carries the full path, so GAME.ls11 comes back as
    // the folder's path followed by /GAME.ls11.
    QCOMPARE(QString::fromStdString(outcome.path), QDir(folder.path()).absoluteFilePath(typed));
  }
}

// What the dialog's file list shows reads Japanese throughout: the column
// heads, a folder's type, a file's type and size, and its date.
void QtServicesTest::fileDialogTexts() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
  QFile game(folder.filePath(QStringLiteral("GAME.ls11")));
  QVERIFY(game.open(QIODevice::WriteOnly));
  // 100 bytes, which the size column must show as "100 バイト".
  game.write(QByteArray(100, 'x'));
  game.close();
  const QDateTime stamp(QDate(2026, 12, 20), QTime(9, 5));
  // setFileTime needs an open file. ReadWrite keeps the 100 bytes, where WriteOnly alone would
  // truncate them, and the time is set after the content because a later write would change it.
  QVERIFY(game.open(QIODevice::ReadWrite));
  QVERIFY(game.setFileTime(stamp, QFileDevice::FileModificationTime));
  game.close();

  QtCommonDialog dialog;
  SetUpEncodeDialog(dialog, folder);

  QStringList heads, folderRow, fileRow, labels;
  // Set as the lambda's last step but one. A failing QVERIFY2 in there leaves only the lambda, so
  // the test itself needs this flag to know that the lists were filled.
  bool listed = false;
  const auto watch = WhenModalShown([&](QWidget* modal) {
    // What the detail view shows.
    QTreeView* view = DetailView(modal, 2);
    QVERIFY2(view, "no detail view with two entries");
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    const QAbstractItemModel* model = view->model();
    const QModelIndex parent = view->rootIndex();
    for (int c = 0; c < model->columnCount(parent); ++c) heads << model->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < 2; ++r) {
      // The order of the two rows is not assumed: the one named "sub" is the folder and the other
      // is the file.
      const bool isFolder = model->index(r, 0, parent).data().toString() == QStringLiteral("sub");
      QStringList& row = isFolder ? folderRow : fileRow;
      for (int c = 0; c < model->columnCount(parent); ++c) row << model->index(r, c, parent).data().toString();
    }
    for (const QLabel* label : fileDialog->findChildren<QLabel*>())
      if (!label->text().isEmpty()) labels << label->text();
    listed = true;
    fileDialog->reject();
  });
  dialog.ShowOpen();

  QVERIFY(listed);
  QCOMPARE(heads, (QStringList{QStringLiteral("名前"), QStringLiteral("サイズ"), QStringLiteral("タイプ"),
                               QStringLiteral("更新日")}));
  // A folder has no size, so its cell is empty; value() also gives an empty string instead of
  // failing when a row was never filled.
  QCOMPARE(folderRow.value(1), QString());
  QCOMPARE(folderRow.value(2), QStringLiteral("フォルダ"));
  QCOMPARE(fileRow.value(0), QStringLiteral("GAME.ls11"));
  QCOMPARE(fileRow.value(1), QStringLiteral("100 バイト"));
  // The file's type is the MIME database's name for its content, in Japanese.
  QVERIFY2(!fileRow.value(2).isEmpty() && !fileRow.value(2).contains(QStringLiteral("File")), qPrintable(fileRow.value(2)));
  // The locale is named outright so that the expected text does not depend on the process's
  // default one; the next check pins the year, month and day order literally.
  QCOMPARE(fileRow.value(3), QLocale(QLocale::Japanese, QLocale::Japan).toString(stamp, QLocale::ShortFormat));
  QVERIFY2(fileRow.value(3).startsWith(QStringLiteral("2026/12/20")), qPrintable(fileRow.value(3)));
  QCOMPARE(labels, (QStringList{QStringLiteral("アドレス:"), QStringLiteral("ファイル名(&N):"),
                                QStringLiteral("ファイルの種類:")}));
}

void QtServicesTest::question_data() {
  QTest::addColumn<QString>("close");  // how the box is closed
  QTest::addColumn<int>("answer");

  QTest::newRow("Yes") << "yes" << int(zorvik::kAnswerYes);
  QTest::newRow("No") << "no" << int(zorvik::kAnswerNo);
  QTest::newRow("Escape") << "escape" << int(zorvik::kAnswerNo);
  // The Return key goes to the box and not to a button, so it is the default button that answers.
  QTest::newRow("Enter: the default, No") << "enter" << int(zorvik::kAnswerNo);
  QTest::newRow("closed") << "close" << int(zorvik::kAnswerNo);
}

// Style 4 + 48: the buttons はい and いいえ with the warning icon, いいえ the
// default, and the answer is the code of the button.
void QtServicesTest::question() {
  QFETCH(QString, close);
  QFETCH(int, answer);

  const QString text = QStringLiteral("展開先のファイルのうち2個が変更されています。上書きしますか？");
  struct Seen {
    bool shown = false;
    int icon = 0;
    QString text, title, yes, no;
    qsizetype buttons = 0;
    bool noIsDefault = false;
  } seen;
  const auto watch = WhenModalShown([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QAbstractButton* yes = box ? box->button(QMessageBox::Yes) : nullptr;
    QAbstractButton* no = box ? box->button(QMessageBox::No) : nullptr;
    // Both buttons must be there; otherwise the box is closed and seen.shown stays false.
    if (!yes || !no) {
      modal->close();
      return;
    }
    seen = {true, int(box->icon()), box->text(), box->windowTitle(), yes->text(), no->text(), box->buttons().size(),
            box->defaultButton() == no};
    if (close == QStringLiteral("yes")) QTest::mouseClick(yes, Qt::LeftButton);
    if (close == QStringLiteral("no")) QTest::mouseClick(no, Qt::LeftButton);
    if (close == QStringLiteral("escape")) QTest::keyClick(box, Qt::Key_Escape);
    if (close == QStringLiteral("enter")) QTest::keyClick(box, Qt::Key_Return);
    if (close == QStringLiteral("close")) box->close();
  });

  const std::int16_t result = zorvik::GFnc_ShowMessage(text.toStdString(), 4 + 48, "確認");

  QVERIFY(seen.shown);
  QCOMPARE(int(result), answer);
  QCOMPARE(seen.icon, int(QMessageBox::Warning));
  QCOMPARE(seen.text, text);
  QCOMPARE(seen.title, QStringLiteral("確認"));
  QCOMPARE(seen.buttons, qsizetype(2));
  // The expected captions come from the same catalogue as the box's, so with no translation both
  // sides would read "&Yes". The literal はい below rules that out.
  QCOMPARE(seen.yes, QCoreApplication::translate("QPlatformTheme", "&Yes"));
  QCOMPARE(seen.no, QCoreApplication::translate("QPlatformTheme", "&No"));
  QVERIFY2(seen.yes.startsWith(QStringLiteral("はい")), qPrintable(seen.yes));
  QVERIFY(seen.noIsDefault);
}

// The size column shows every size whole at the dialog's default width: the
// widest figures of the byte count and of a binary unit, Japanese units
// included, and the column itself inside the view. The date column shows
// its dates whole too, two-digit months, days and hours included.
void QtServicesTest::fileDialogSizes() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  // 1,023 is the largest size still counted in bytes. 76,000,000 / 1,048,576 is 72.479, shown as
  // 72.48 MiB, and one byte less than 1 GiB rounds up to 1,024.00 while its unit remains MiB.
  const struct {
    const char* name;
    qint64 size;  // sparse: nothing is written
    const char* shown;
  } files[] = {
      {"A.ls11", 29, "29 バイト"},
      {"B.ls11", 1023, "1,023 バイト"},
      {"C.ls11", 76'000'000, "72.48 MiB"},
      {"D.ls11", (qint64{1} << 30) - 1, "1,024.00 MiB"},
  };
  const QDateTime stamp(QDate(2027, 12, 28), QTime(23, 58));
  for (const auto& file : files) {
    QFile f(folder.filePath(QString::fromUtf8(file.name)));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(file.size));
    // The time is set after resize, which would otherwise replace it with the current one.
    QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  }

  // The dialog keeps its columns' widths in Qt's settings from one showing
  // to the next: none are kept here, so that the default widths show.
  QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
  QtCommonDialog dialog;
  SetUpEncodeDialog(dialog, folder);

  // cut gathers the texts that do not fit their column, so a failed comparison names them.
  QStringList shown, dates, cut;
  int columnEnd = 0, viewWidth = 0;
  const auto watch = WhenModalShown([&](QWidget* modal) {
    QTreeView* view = DetailView(modal, int(std::size(files)));
    QVERIFY2(view, "no detail view with every file");
    const QAbstractItemModel* model = view->model();
    const QModelIndex parent = view->rootIndex();
    const int width = view->columnWidth(1);
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex size = model->index(r, 1, parent);
      shown << size.data().toString();
      // What the view needs to show the text without eliding it.
      if (view->sizeHintForIndex(size).width() > width) cut << size.data().toString();
      const QModelIndex date = model->index(r, 3, parent);
      dates << date.data().toString();
      if (view->sizeHintForIndex(date).width() > view->columnWidth(3)) cut << date.data().toString();
    }
    // The right edge of the size column in the view's own coordinates: where the column starts
    // plus its width. It must not pass the viewport's width.
    columnEnd = view->header()->sectionViewportPosition(1) + width;
    viewWidth = view->viewport()->width();
    qobject_cast<QFileDialog*>(modal)->reject();
  });
  dialog.ShowOpen();

  // Both lists are sorted because the order of the dialog's rows does not matter here.
  shown.sort();
  QStringList expected;
  for (const auto& file : files) expected << QString::fromUtf8(file.shown);
  expected.sort();
  QCOMPARE(shown, expected);
  // One date is enough, as every file was given the same time.
  QCOMPARE(dates.value(0), QStringLiteral("2027/12/28 23:58"));
  QCOMPARE(cut, QStringList());
  QVERIFY2(columnEnd <= viewWidth, qPrintable(QStringLiteral("%1 > %2").arg(columnEnd).arg(viewWidth)));
}
