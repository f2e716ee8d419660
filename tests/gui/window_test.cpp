// The main window driven as a user drives it: real clicks and key presses on
// the controls, a recording message service and a scripted file dialog.

#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/modZorvik.h"
#include "common/modCommon.h"
#include "fakes.h"
#include "support/files.h"
#include "ui/frmZorvik.h"
#include "window_test.h"

namespace fs = std::filesystem;
using zorvik::DialogOutcome;
using zorvik::support::BytesOf;
using zorvik::support::ReadText;
using zorvik::support::WriteText;
using zorvik::test::DialogShowing;
using Message = zorvik::support::Shown;
using zorvik::ui::frmZorvik;

namespace {

// Drives the main window with simulated clicks and keys, then checks the widgets, the recorded
// messages, the dialog's showings, the program's globals and the files on disk. init builds a new
// window inside zorvik::Main for each test row, over a temporary folder that also holds the
// program's folder, and cleanup takes it all down. Rows write paths as "@/name" and Path turns
// them into real ones. A typical test writes input files, picks a mode, fills the box with Type
// and clicks a button; the click's handler has finished when mouseClick returns, so results are
// compared straight away.
const std::string kEncodeFilter = "LS11ファイル (*.ls11)|*.ls11";
const std::string kDecodeFilter = "天翔記LS11圧縮ファイル (*.nb6;*.n6p)|*.nb6;*.n6p";
const std::string kNotFound = "指定されたファイルは存在しません。";
// Text, style and title of the message that ends a successful run, in either mode.
const Message kDone{"処理が完了しました。", 64, "完了"};

// A file's bytes as the comparisons show them; empty when there is no file.
QByteArray Contents(const fs::path& path) { return QByteArray::fromStdString(ReadText(path).value_or("")); }

QString ProcName() { return QString::fromStdString(zorvik::GStr_ProcName); }

// Rows write paths below the test's folder as "@/name".
std::string Expand(const QString& text, const QString& folder) {
  // Works on a copy and replaces every "@", wherever it stands, so a script step expands too: with
  // the folder /t, "choose:@/in/x" becomes "choose:/t/in/x". A row cannot use "@" for anything
  // else.
  return QString(text).replace(QLatin1Char('@'), folder).toStdString();
}

// Script rows: "choose:PATH", "invalid:PATH", "fail:DESCRIPTION" or "cancel".
DialogOutcome Outcome(const std::string& step) {
  // Split at the first colon only, so a path or description may contain more of them.
  // "choose:/t/in/x" gives the kind "choose" and the rest "/t/in/x".
  const auto colon = step.find(':');
  // With no colon, find gives npos and substr takes the whole step, as for "cancel".
  const std::string kind = step.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : step.substr(colon + 1);
  if (kind == "choose") return {DialogOutcome::Kind::Chosen, rest, {}};
  if (kind == "invalid") return {DialogOutcome::Kind::InvalidName, rest, {}};
  if (kind == "fail") return {DialogOutcome::Kind::Failed, {}, rest};
  // Any step that is none of the three kinds above counts as a cancel, a misspelt one included.
  return {DialogOutcome::Kind::Cancelled, {}, {}};
}

}  // namespace

// Runs before each row. The temporary folder comes first, because Path needs it and the program's
// folder is placed below it.
void WindowTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  zorvik::SetMessageBoxService(&messages_);
  // Built archives go to the program's folder, so it is moved below the test's folder before
  // anything runs.
  zorvik::SetProgramFolderForTesting(fs::path(Path("@/program")).string());
  fs::create_directories(Path("@/program"));

  // Notes inside the callback whether the codec object already exists at the moment the window is
  // made.
  bool codecBeforeWindow = false;
  // Main returns once the callback has shown the window. Window and codec both stay in use after
  // that: the tests call GObj_LS11 themselves to build archives.
  zorvik::Main([&] {
    codecBeforeWindow = zorvik::GObj_LS11 != nullptr;
    window_ = std::make_unique<frmZorvik>(&dialog_);
    window_->show();
  });
  QVERIFY(codecBeforeWindow);
  QVERIFY(window_);
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  // Counts the window's ended signal from here on; it has to be made anew for each window.
  ended_ = std::make_unique<QSignalSpy>(window_.get(), &frmZorvik::ended);
}

void WindowTest::cleanup() {
  // The spy goes before the window it watches, and the window before the dialog and the message
  // service it works with are reset.
  ended_.reset();
  window_.reset();
  zorvik::SetMessageBoxService(nullptr);
  zorvik::SetProgramFolderForTesting({});
  // The service is a member of the test object and lives through all rows, so what it recorded,
  // its answer and its hook are put back by hand.
  messages_.shown.clear();
  messages_.answer = zorvik::kAnswerYes;
  // The hook set by busyDuringRun refers to locals of that test and must not outlive it.
  messages_.whileShown = nullptr;
  // Besides the script and the showings this clears InitDir, which the dialog keeps from one
  // browse to the next; otherwise a row that expects an empty start folder would see the previous
  // row's.
  dialog_ = {};
  // Deletes the folder with all files in it, so it comes after everything that uses Path.
  folder_.reset();
}

// Valid only between init and cleanup, while folder_ is set.
std::string WindowTest::Path(const QString& row) const { return Expand(row, folder_->path()); }

// Empties the box and then sends key presses, so the text arrives as typed input. It does not
// expand "@"; callers wrap the text in Path when they want a real file.
void WindowTest::Type(const std::string& text) {
  window_->txtInFile->clear();
  QTest::keyClicks(window_->txtInFile, QString::fromStdString(text));
}

void WindowTest::startState() {
  QCOMPARE(window_->windowTitle(), QStringLiteral("Zorvik"));
  QCOMPARE(window_->size(), QSize(272, 142));
  // Equal minimum and maximum sizes are what keep the window from being resized.
  QCOMPARE(window_->minimumSize(), QSize(272, 142));
  QCOMPARE(window_->maximumSize(), QSize(272, 142));
  QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));

  QVERIFY(window_->optEncode->isChecked());
  QVERIFY(!window_->optDecode->isChecked());
  QCOMPARE(zorvik::GNum_ProcMode, zorvik::kModeEncode);
  // GStr_ProcName holds the name of a procedure that ran; after the start, with nothing clicked,
  // it is still the form's load procedure.
  QCOMPARE(ProcName(), QStringLiteral("Form_Load"));
  QVERIFY(window_->txtInFile->text().isEmpty());
  // A line edit stops at 32767 characters unless told otherwise, so the window has to raise the
  // limit itself.
  QCOMPARE(window_->txtInFile->maxLength(), std::numeric_limits<int>::max());
  QVERIFY(messages_.shown.empty());

  // No push button may be a default one, or Enter could press it from elsewhere in the window.
  for (auto* button : window_->findChildren<QPushButton*>()) {
    QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
  }
  for (auto* control : window_->findChildren<QWidget*>()) {
    QVERIFY(control->isEnabled());
  }
  // The two options are one exclusive group.
  QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  QVERIFY(!window_->optEncode->isChecked());
}

void WindowTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  // geometry is relative to the parent widget, so a control moved to another parent needs other
  // numbers even if it stays in place on the screen.
  QTest::addColumn<QRect>("geometry");  // pixels: the twips of the layout divided by 15

  QTest::newRow("lblInFile") << "lblInFile" << "入力ファイル" << QRect(10, 15, 61, 11);
  QTest::newRow("txtInFile") << "txtInFile" << "" << QRect(80, 10, 161, 21);
  QTest::newRow("btnInFile") << "btnInFile" << ".." << QRect(240, 10, 21, 21);
  QTest::newRow("fraProcMode") << "fraProcMode" << "処理" << QRect(80, 40, 181, 51);
  QTest::newRow("optEncode") << "optEncode" << "圧縮" << QRect(30, 20, 61, 21);
  QTest::newRow("optDecode") << "optDecode" << "解凍" << QRect(110, 20, 61, 21);
  QTest::newRow("btnExecute") << "btnExecute" << "実行" << QRect(90, 110, 81, 21);
  QTest::newRow("btnExit") << "btnExit" << "終了" << QRect(180, 110, 81, 21);
}

void WindowTest::controls() {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  QFETCH(QRect, geometry);

  auto* control = window_->findChild<QWidget*>(name);
  QVERIFY(control);
  QVERIFY(control->isVisible());
  QCOMPARE(control->geometry(), geometry);

  // The class decides which property holds the caption. QAbstractButton covers the push buttons
  // and the options alike, and a control matches just one of the casts.
  QString text;
  if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) text = edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
  if (auto* frame = qobject_cast<QGroupBox*>(control)) text = frame->title();
  QCOMPARE(text, caption);

  // The window's font, standing in with a Japanese face that has every glyph.
  const QFont font = control->font();
  // font() gives the family that was asked for; QFontInfo below gives the face that was really
  // found for it. The two are meant to differ here.
  QCOMPARE(font.family(), QStringLiteral("MS UI Gothic"));
  QCOMPARE(font.pointSize(), 9);
  QCOMPARE(font.weight(), QFont::Normal);
  QVERIFY(!font.italic() && !font.underline());
  const QString face = QFontInfo(font).family();
  QVERIFY2(face.startsWith(QStringLiteral("IPA")) || face.startsWith(QStringLiteral("Noto Sans CJK")),
           qPrintable(face));
  const QFontMetrics metrics(font);
  // Looks for a glyph for every character of the caption; the input box has an empty one and
  // nothing to look up.
  for (const QChar c : caption) QVERIFY2(metrics.inFont(c), qPrintable(caption));
}

void WindowTest::tabOrder() {
  QStringList order;
  QWidget* w = window_->txtInFile;
  // The focus chain is a ring, so the walk starts at the input box and ends on coming back to it.
  // The test stands at the bottom of the loop because the start would otherwise end it at once.
  do {
    // Widgets in the ring that Tab cannot reach, such as the label, are left out.
    if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
    w = w->nextInFocusChain();
  } while (w != window_->txtInFile);
  QCOMPARE(order, (QStringList{"txtInFile", "btnInFile", "optEncode", "optDecode", "btnExecute", "btnExit"}));
  QCOMPARE(window_->lblInFile->focusPolicy(), Qt::NoFocus);

  // Real Tab presses enter the option group at its selected option only.
  auto walk = [this] {
    // focusWidget is null unless the window is active, so it is activated before the focus is set.
    QApplication::setActiveWindow(window_.get());
    window_->txtInFile->setFocus();
    QStringList visited;
    // Six steps for five stops: the sixth entry must be the input box again, which shows that Tab
    // wraps around.
    for (int i = 0; i < 6; ++i) {
      QWidget* focus = QApplication::focusWidget();
      // Lost focus ends the walk early, and the shorter list then fails the comparison.
      if (!focus) break;
      visited << focus->objectName();
      QTest::keyClick(focus, Qt::Key_Tab);
    }
    return visited;
  };
  QCOMPARE(walk(), (QStringList{"txtInFile", "btnInFile", "optEncode", "btnExecute", "btnExit", "txtInFile"}));
  // Selecting the other option changes which of the two is the group's stop.
  QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  QCOMPARE(walk(), (QStringList{"txtInFile", "btnInFile", "optDecode", "btnExecute", "btnExit", "txtInFile"}));
}

void WindowTest::icon() {
  const QIcon icon = window_->windowIcon();
  QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
  const QImage image = icon.pixmap(QSize(32, 32)).toImage();
  QCOMPARE(image.size(), QSize(32, 32));
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  // image.pixel includes the alpha value, so transparent pixels count as a colour of their own
  // among the 16.
  QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));
}

void WindowTest::modeSwitchKeepsText() {
  // Typed unexpanded, as no file is touched here. The two leading blanks matter: a mode change
  // must not trim the box, although browsing does.
  Type("  @/DATA.nb6");
  const QString typed = window_->txtInFile->text();

  QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  QCOMPARE(zorvik::GNum_ProcMode, zorvik::kModeDecode);
  QCOMPARE(ProcName(), QStringLiteral("optDecode_Click"));
  QCOMPARE(window_->txtInFile->text(), typed);

  QTest::mouseClick(window_->optEncode, Qt::LeftButton);
  QCOMPARE(zorvik::GNum_ProcMode, zorvik::kModeEncode);
  QCOMPARE(ProcName(), QStringLiteral("optEncode_Click"));
  QCOMPARE(window_->txtInFile->text(), typed);

  // Arrow keys move the selection inside the group as clicks do.
  window_->optEncode->setFocus();
  // The options must set the mode however they come to be selected, not just on a mouse click.
  QTest::keyClick(window_->optEncode, Qt::Key_Right);
  QVERIFY(window_->optDecode->isChecked());
  QCOMPARE(zorvik::GNum_ProcMode, zorvik::kModeDecode);
  QVERIFY(messages_.shown.empty());
}

void WindowTest::browse_data() {
  QTest::addColumn<bool>("decode");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("script");
  QTest::addColumn<QStringList>("initDirs");  // one per showing of the dialog
  QTest::addColumn<QString>("textAfter");
  QTest::addColumn<QStringList>("messages");  // "ファイル選択" warnings, by text

  // With an empty box there is no folder to start from, so the dialog is shown with an empty
  // InitDir.
  QTest::newRow("choose, encode") << false << "" << QStringList{"choose:@/in/GAME.ls11"} << QStringList{""}
                                  << "@/in/GAME.ls11" << QStringList{};
  // The start folder is cut from the typed path: @/in/GAME.ls11 gives @/in.
  QTest::newRow("choose, decode") << true << "@/in/GAME.ls11" << QStringList{"choose:@/in/DATA.nb6"}
                                  << QStringList{"@/in"} << "@/in/DATA.nb6" << QStringList{};
  // Even a cancelled browse leaves the box trimmed, and the start folder is taken from the trimmed
  // text.
  QTest::newRow("cancel trims the box") << false << "  @/in/DATA.nb6  " << QStringList{"cancel"}
                                        << QStringList{"@/in"} << "@/in/DATA.nb6" << QStringList{};
  // The hidden file does exist (browse writes it) and is still reported as not existing. After the
  // warning the dialog comes up again, hence two start folders.
  QTest::newRow("hidden file, then choose")
      << false << "@/in/x" << QStringList{"choose:@/in/.secret.ls11", "choose:@/in/GAME.ls11"}
      << QStringList{"@/in", "@/in"} << "@/in/GAME.ls11" << QStringList{QString::fromStdString(kNotFound)};
  QTest::newRow("missing file, then cancel")
      << false << "@/in/x" << QStringList{"choose:@/in/none.ls11", "cancel"} << QStringList{"@/in", "@/in"}
      << "@/in/x" << QStringList{QString::fromStdString(kNotFound)};
  // A folder is refused in the same way as a missing file.
  QTest::newRow("folder, then cancel") << false << "@/in/x" << QStringList{"choose:@/in/sub", "cancel"}
                                       << QStringList{"@/in", "@/in"} << "@/in/x"
                                       << QStringList{QString::fromStdString(kNotFound)};
  // A name the dialog reports as invalid brings it up again without any message.
  QTest::newRow("invalid name, then choose")
      << false << "" << QStringList{"invalid:@/in/a*b", "choose:@/in/GAME.ls11"} << QStringList{"", ""}
      << "@/in/GAME.ls11" << QStringList{};
  // A failure shows its description and does not bring the dialog up again: one showing, one
  // message.
  QTest::newRow("dialog failure") << false << "@/in/x" << QStringList{"fail:ダイアログを開けません。"}
                                  << QStringList{"@/in"} << "@/in/x" << QStringList{"ダイアログを開けません。"};
}

void WindowTest::browse() {
  QFETCH(bool, decode);
  QFETCH(QString, typed);
  QFETCH(QStringList, script);
  QFETCH(QStringList, initDirs);
  QFETCH(QString, textAfter);
  QFETCH(QStringList, messages);

  WriteText(Path("@/in/GAME.ls11"), "OUT.nb6\r\n");
  WriteText(Path("@/in/DATA.nb6"), "x");
  WriteText(Path("@/in/.secret.ls11"), "OUT.nb6\r\n");
  fs::create_directories(Path("@/in/sub"));

  if (decode) QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  Type(Path(typed));
  // Expanded before it is split, so the path inside the step is already a real one.
  for (const QString& step : script) dialog_.script.push_back(Outcome(Path(step)));

  // The scripted dialog returns at once, so all showings and warnings of this browse are over when
  // the click returns.
  QTest::mouseClick(window_->btnInFile, Qt::LeftButton);

  // Every showing is expected with an empty file name and the filter of the current mode. One
  // showing too many would be answered with a cancel, but it is recorded and fails the comparison.
  std::vector<DialogShowing> expected;
  for (const QString& dir : initDirs) {
    expected.push_back({decode ? kDecodeFilter : kEncodeFilter, zorvik::kOpenDialogFlags, "", Path(dir), true});
  }
  QCOMPARE(dialog_.showings, expected);
  QCOMPARE(window_->txtInFile->text(), QString::fromStdString(Path(textAfter)));
  std::vector<Message> expectedMessages;
  for (const QString& text : messages) expectedMessages.push_back({text.toStdString(), 48, "ファイル選択"});
  QCOMPARE(messages_.shown, expectedMessages);
  QVERIFY(!window_->programEnded());
}

// Browses three times with an empty script, so each showing is a cancel. The box holds a full
// path, then nothing, then a bare name; the last two give no folder, and the first one's is kept.
void WindowTest::browseKeepsFolderOfPreviousBrowse() {
  Type(Path("@/games/DATA.nb6"));
  QTest::mouseClick(window_->btnInFile, Qt::LeftButton);
  window_->txtInFile->clear();
  QTest::mouseClick(window_->btnInFile, Qt::LeftButton);
  Type("DATA.nb6");
  QTest::mouseClick(window_->btnInFile, Qt::LeftButton);

  QCOMPARE(dialog_.showings.size(), size_t(3));
  for (const auto& showing : dialog_.showings) QCOMPARE(QString::fromStdString(showing.InitDir), QString::fromStdString(Path("@/games")));
  QCOMPARE(window_->txtInFile->text(), QStringLiteral("DATA.nb6"));
  QCOMPARE(ProcName(), QStringLiteral("GSub_LoadCommonDialog"));
}

void WindowTest::decodeRun() {
  const zorvik::MemberList members{{BytesOf("abc")}, {BytesOf("hello, hello, hello")}, {BytesOf("z")}};
  // The archive comes from the program's own codec, so this test is about the files a run reads
  // and writes and not about the archive format.
  const zorvik::ByteArray archive = zorvik::GObj_LS11->EncodeLS11(members);
  WriteText(Path("@/games/DATA.nb6"), std::string(archive.begin(), archive.end()));

  QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  // The blanks around the path must be ignored for the run and yet stay in the box, which is
  // compared with typed at the end.
  Type("  " + Path("@/games/DATA.nb6") + "  ");
  const QString typed = window_->txtInFile->text();
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);

  QCOMPARE(messages_.shown, std::vector<Message>{kDone});
  // The output folder is the archive's path without its extension, and members are numbered from
  // 000: DATA.nb6 gives DATA/DATA.000 and so on. The index file beside them names the archive
  // first and then the members, with CR LF line ends.
  QCOMPARE(Contents(Path("@/games/DATA/DATA.000")), QByteArray("abc"));
  QCOMPARE(Contents(Path("@/games/DATA/DATA.001")), QByteArray("hello, hello, hello"));
  QCOMPARE(Contents(Path("@/games/DATA/DATA.002")), QByteArray("z"));
  QCOMPARE(Contents(Path("@/games/DATA/DATA.ls11")), QByteArray("DATA.nb6\r\nDATA.000\r\nDATA.001\r\nDATA.002\r\n"));
  QCOMPARE(window_->txtInFile->text(), typed);  // a run leaves the box as it was
  QVERIFY(!window_->programEnded());
}

void WindowTest::encodeRun() {
  WriteText(Path("@/mod/GAME.ls11"), "OUT.nb6\r\nGAME.000\r\nGAME.001\r\n");
  WriteText(Path("@/mod/GAME.000"), "first member");
  WriteText(Path("@/mod/GAME.001"), "second");

  Type(Path("@/mod/GAME.ls11"));
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);

  QCOMPARE(messages_.shown, std::vector<Message>{kDone});
  const zorvik::MemberList members{{BytesOf("first member")}, {BytesOf("second")}};
  const zorvik::ByteArray expected = zorvik::GObj_LS11->EncodeLS11(members);
  // The archive lands in the program's folder, not beside the index file in @/mod.
  QCOMPARE(Contents(Path("@/program/OUT.nb6")),
           QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())));

  // A second run, of the other mode, on the same window and codec object.
  QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  Type(Path("@/program/OUT.nb6"));
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);
  // The record is not cleared between the two runs, so both completion messages are expected.
  QCOMPARE(messages_.shown, (std::vector<Message>{kDone, kDone}));
  QCOMPARE(Contents(Path("@/program/OUT/OUT.001")), QByteArray("second"));
}

void WindowTest::inputErrors_data() {
  QTest::addColumn<bool>("decode");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("message");

  const QString empty = QStringLiteral("入力ファイル名が入力されていません。");
  const QString missing = QString::fromStdString(kNotFound);
  // Rows with false run in encode mode and rows with true in decode mode.
  QTest::newRow("empty") << false << "" << empty;
  QTest::newRow("spaces only") << true << "   " << empty;
  QTest::newRow("missing file") << true << "@/none.nb6" << missing;
  QTest::newRow("folder") << false << "@/program" << missing;
  // The output folder's name is the archive's name less its extension; without an extension there
  // would be nothing to tell the two apart.
  QTest::newRow("no extension to cut") << true << "@/mod/NOEXT" << QStringLiteral("拡張子のないファイルは解凍できません。");
  // UP.ls11 starts with "../OUT.nb6": a path that leaves the folder is refused as a file name.
  QTest::newRow("line 1 not a file name") << false << "@/mod/UP.ls11"
                                          << QStringLiteral("インデックスファイルの1行目がファイル名ではありません。");
  QTest::newRow("line 1 names a program")
      << false << "@/mod/PROG.ls11"
      << QStringLiteral("インデックスファイルの1行目がプログラムのファイルを指しています。プログラムは上書きできません。");
}

// Every input message leaves the window open: the next try runs as usual.
void WindowTest::inputErrors() {
  QFETCH(bool, decode);
  QFETCH(QString, typed);
  QFETCH(QString, message);

  // All files are written for every row; the row's path picks the one that is used.
  WriteText(Path("@/mod/NOEXT"), "LS11");
  WriteText(Path("@/mod/UP.ls11"), "../OUT.nb6\r\nGAME.000\r\n");
  WriteText(Path("@/mod/PROG.ls11"), "zorvik\r\nGAME.000\r\n");
  WriteText(Path("@/mod/GAME.000"), "member");
  // The literal is split after \x7F because E is a hexadecimal digit and would be read as part of
  // the escape. The 7 counts the bytes: 7F, E, L, F, 02, 01, 01.
  WriteText(Path("@/program/zorvik"), std::string("\x7F" "ELF\x02\x01\x01", 7));
  const QByteArray program = Contents(Path("@/program/zorvik"));

  if (decode) QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  Type(Path(typed));
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);

  // One warning and no completion message.
  QCOMPARE(messages_.shown, (std::vector<Message>{{message.toStdString(), 48, "入力エラー"}}));
  QVERIFY(!window_->programEnded());
  QVERIFY(window_->isVisible());
  QCOMPARE(ended_->count(), 0);
  QCOMPARE(Contents(Path("@/program/zorvik")), program);
  // "../OUT.nb6", taken from the program's folder, would have been written here.
  QVERIFY(!fs::exists(Path("@/OUT.nb6")));

  WriteText(Path("@/mod/GOOD.ls11"), "OUT.nb6\r\nGAME.000\r\n");
  // Needed for the decode rows, which left the window in the other mode.
  QTest::mouseClick(window_->optEncode, Qt::LeftButton);
  Type(Path("@/mod/GOOD.ls11"));
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);
  // Only the last message is compared, as the warning from the first try is still in the list.
  QCOMPARE(messages_.shown.back(), kDone);
  QVERIFY(fs::exists(Path("@/program/OUT.nb6")));
  QVERIFY(window_->isVisible());
}

// Unlike the input errors above, these failures arise once the run is under way, and they end the
// program.
void WindowTest::failureEndsProgram_data() {
  QTest::addColumn<bool>("decode");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("title");
  QTest::addColumn<int>("style");

  QTest::newRow("broken archive") << true << "@/mod/BROKEN.nb6" << "予期せぬエラー" << 16;
  QTest::newRow("missing member file") << false << "@/mod/GAME.ls11" << "入力エラー" << 48;
}

void WindowTest::failureEndsProgram() {
  QFETCH(bool, decode);
  QFETCH(QString, input);
  QFETCH(QString, title);
  QFETCH(int, style);

  WriteText(Path("@/mod/BROKEN.nb6"), std::string("LS11") + std::string(12, '\0') + std::string(30, '\x01'));
  // Lists GAME.001, which is never written, so the run fails at its second member.
  WriteText(Path("@/mod/GAME.ls11"), "OUT.nb6\r\nGAME.000\r\nGAME.001\r\n");
  WriteText(Path("@/mod/GAME.000"), "only the first");

  if (decode) QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  Type(Path(input));
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);

  QCOMPARE(messages_.shown.size(), size_t(1));  // the report, no completion message
  QCOMPARE(messages_.shown[0].title, title.toStdString());
  QCOMPARE(int(messages_.shown[0].style), style);
  // The end shows in four ways: the flag, the hidden window, one ended signal and no archive in
  // the program's folder.
  QVERIFY(window_->programEnded());
  QVERIFY(!window_->isVisible());
  QCOMPARE(ended_->count(), 1);
  QVERIFY(!fs::exists(Path("@/program/OUT.nb6")));

  // Nothing runs after the end.
  const QString last = ProcName();
  // Calls the button's slot directly, since a simulated mouse click needs a visible widget. An
  // unchanged procedure name shows that the handler did not get as far as recording itself.
  QMetaObject::invokeMethod(window_->btnExecute, "click");
  QCOMPARE(ProcName(), last);
  QCOMPARE(messages_.shown.size(), size_t(1));
}

void WindowTest::closing_data() {
  QTest::addColumn<bool>("quitButton");
  QTest::newRow("quit button") << true;
  QTest::newRow("window closed") << false;
}

void WindowTest::closing() {
  QFETCH(bool, quitButton);
  Type(Path("@/games/DATA.nb6"));
  if (quitButton) {
    QTest::mouseClick(window_->btnExit, Qt::LeftButton);
    QCOMPARE(ProcName(), QStringLiteral("btnExit_Click"));
  } else {
    // close() returns true only if the window accepted the request.
    QVERIFY(window_->close());
  }
  QVERIFY(!window_->isVisible());
  QVERIFY(window_->programEnded());
  // Either way of closing must give the signal once, although the button's path also closes the
  // window.
  QCOMPARE(ended_->count(), 1);
  QVERIFY(messages_.shown.empty());  // no question asked
}

// An archive of one member, @/games/DATA.nb6, and an index file with its
// member, @/mod/GAME.ls11: the two modes' inputs.
void WindowTest::WriteInputs() {
  // Uses the codec that Main created in init, so this can only be called from within a test.
  const zorvik::MemberList members{{BytesOf("abc")}};
  const zorvik::ByteArray archive = zorvik::GObj_LS11->EncodeLS11(members);
  WriteText(Path("@/games/DATA.nb6"), std::string(archive.begin(), archive.end()));
  WriteText(Path("@/mod/GAME.ls11"), "OUT.nb6\r\nGAME.000\r\n");
  WriteText(Path("@/mod/GAME.000"), "member");
}

void WindowTest::startWithFile_data() {
  QTest::addColumn<QStringList>("arguments");  // after the program's name
  QTest::addColumn<QString>("text");           // the input box afterwards
  QTest::addColumn<bool>("decode");

  QTest::newRow("no argument: as today") << QStringList{} << "" << false;
  QTest::newRow(".nb6") << QStringList{"@/games/DATA.nb6"} << "@/games/DATA.nb6" << true;
  // The extension is matched whatever its case. WriteInputs makes only DATA.nb6, so where case
  // counts in file names this file is missing and startWithFile leaves out the run.
  QTest::newRow(".N6P, capitals") << QStringList{"@/games/DATA.N6P"} << "@/games/DATA.N6P" << true;
  QTest::newRow(".ls11") << QStringList{"@/mod/GAME.ls11"} << "@/mod/GAME.ls11" << false;
  // An unknown extension keeps encode, the mode at the start.
  QTest::newRow("another extension keeps the mode") << QStringList{"@/notes.txt"} << "@/notes.txt" << false;
  QTest::newRow("a missing file, put in all the same") << QStringList{"@/none.nb6"} << "@/none.nb6" << true;
  QTest::newRow("two files: the first") << QStringList{"@/games/DATA.nb6", "@/mod/GAME.ls11"} << "@/games/DATA.nb6"
                                        << true;
}

// The program's start as main makes it, with the arguments QApplication
// leaves: the window shows the file and the mode, and nothing runs.
void WindowTest::startWithFile() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, text);
  QFETCH(bool, decode);

  WriteInputs();

  // Drops the window that init made, the spy first, so that the program can be started again with
  // arguments.
  ended_.reset();
  window_.reset();
  // owned holds the characters that argv points to. It is filled completely before any pointer is
  // taken, because a growing vector moves its strings and would leave the pointers dangling.
  std::vector<std::string> owned{"zorvik"};
  for (const QString& argument : arguments) owned.push_back(Path(argument));
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  // As in main, the array ends with a null pointer that is not counted: the count passed below is
  // owned.size().
  argv.push_back(nullptr);
  zorvik::Main([&] { window_ = zorvik::ui::ShowMainWindow(int(owned.size()), argv.data(), &dialog_); });
  QVERIFY(window_);
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

  QCOMPARE(window_->txtInFile->text(), QString::fromStdString(Path(text)));
  QCOMPARE(window_->optDecode->isChecked(), decode);
  QCOMPARE(window_->optEncode->isChecked(), !decode);
  QCOMPARE(zorvik::GNum_ProcMode, decode ? zorvik::kModeDecode : zorvik::kModeEncode);
  // Checked only without arguments, where the start does nothing beyond loading the form.
  if (arguments.isEmpty()) QCOMPARE(ProcName(), QStringLiteral("Form_Load"));
  QVERIFY(messages_.shown.empty());
  // Neither mode's output may exist yet, since a file on the command line is filled in but not
  // run.
  QVERIFY(!fs::exists(Path("@/games/DATA")) && !fs::exists(Path("@/program/OUT.nb6")));

  // 実行 runs the file in its mode.
  if (!arguments.isEmpty() && fs::exists(Path(text))) {
    QTest::mouseClick(window_->btnExecute, Qt::LeftButton);
    QCOMPARE(messages_.shown, std::vector<Message>{kDone});
    // Decoding leaves the first member file beside the archive; encoding leaves the archive in the
    // program's folder.
    QVERIFY(fs::exists(decode ? Path("@/games/DATA/DATA.000") : Path("@/program/OUT.nb6")));
  }
}

void WindowTest::dropFiles_data() {
  QTest::addColumn<QString>("target");       // the control the drop lands on
  QTest::addColumn<bool>("decodeBefore");    // the mode before the drop
  QTest::addColumn<QStringList>("files");    // file:// addresses, or "text:..." for plain text
  QTest::addColumn<QString>("text");         // the input box afterwards
  QTest::addColumn<bool>("decode");

  QTest::newRow(".nb6 onto the window") << "window" << false << QStringList{"@/games/DATA.nb6"} << "@/games/DATA.nb6"
                                        << true;
  QTest::newRow(".ls11 onto the input box") << "txtInFile" << true << QStringList{"@/mod/GAME.ls11"}
                                            << "@/mod/GAME.ls11" << false;
  QTest::newRow(".n6p onto the run button") << "btnExecute" << false << QStringList{"@/games/DATA.n6p"}
                                            << "@/games/DATA.n6p" << true;
  // notes.txt says nothing about the mode, so the one chosen before the drop stays; the row below
  // does the same for a name without an extension.
  QTest::newRow("another extension keeps 解凍") << "window" << true << QStringList{"@/notes.txt"} << "@/notes.txt"
                                              << true;
  QTest::newRow("no extension keeps 圧縮") << "window" << false << QStringList{"@/games/README"} << "@/games/README"
                                         << false;
  QTest::newRow("several: the first") << "window" << false << QStringList{"@/mod/GAME.ls11", "@/games/DATA.nb6"}
                                      << "@/mod/GAME.ls11" << false;
  // Plain text is handled by the box as usual, so the mode stays decode although the text ends in
  // .ls11.
  QTest::newRow("text onto the input box stays the box's own")
      << "txtInFile" << true << QStringList{"text:DATA.ls11"} << "DATA.ls11" << true;
}

// A drop puts the file in the box and chooses the mode; nothing runs.
void WindowTest::dropFiles() {
  QFETCH(QString, target);
  QFETCH(bool, decodeBefore);
  QFETCH(QStringList, files);
  QFETCH(QString, text);
  QFETCH(bool, decode);

  // With real inputs in place, a run started by mistake would leave files that the checks at the
  // end look for.
  WriteInputs();
  QTest::mouseClick(decodeBefore ? window_->optDecode : window_->optEncode, Qt::LeftButton);
  messages_.shown.clear();

  QMimeData data;
  QList<QUrl> urls;
  for (const QString& file : files) {
    if (file.startsWith(QStringLiteral("text:"))) {
      // Cuts off the five characters of "text:".
      data.setText(file.mid(5));
    } else {
      urls << QUrl::fromLocalFile(QString::fromStdString(Path(file)));
    }
  }
  if (!urls.isEmpty()) {
    // As file managers offer a drag of files: the addresses, and as plain
    // text too, which the input box alone would take as text.
    data.setUrls(urls);
    QStringList addresses;
    for (const QUrl& url : urls) addresses << url.toString();
    data.setText(addresses.join(QLatin1Char('\n')));
  }
  // findChild searches below the window and would not find the window itself.
  QWidget* on = target == QStringLiteral("window") ? window_.get() : window_->findChild<QWidget*>(target);
  QVERIFY(on);
  const QPoint at = on->rect().center();
  // Sent through QApplication, which offers a drag to a widget's parents as well; that is how a
  // file over the run button can reach the window. The enter event must come first and be
  // accepted, as in a real drag, before the drop.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(on, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(on, &drop);
  QVERIFY(drop.isAccepted());

  QCOMPARE(window_->txtInFile->text(), QString::fromStdString(Path(text)));
  QCOMPARE(window_->optDecode->isChecked(), decode);
  QCOMPARE(zorvik::GNum_ProcMode, decode ? zorvik::kModeDecode : zorvik::kModeEncode);
  QVERIFY(messages_.shown.empty());
  QVERIFY(!fs::exists(Path("@/games/DATA")) && !fs::exists(Path("@/program/OUT.nb6")));
  QVERIFY(!window_->programEnded());
}

void WindowTest::reextractAsks_data() {
  QTest::addColumn<QStringList>("edits");  // "NNN=bytes" writes member file NNN, "NNN-" removes it
  QTest::addColumn<int>("answer");         // what the box answers
  QTest::addColumn<QString>("question");   // empty: no question
  QTest::addColumn<bool>("written");

  const QString two = QStringLiteral("展開先のファイルのうち2個が変更されています。上書きしますか？");
  const QString one = QStringLiteral("展開先のファイルのうち1個が変更されています。上書きしますか？");
  // Member 000 was "abc", so "abd" can be told apart only by comparing bytes, not sizes. Both
  // files count, which makes the question say 2個.
  const QStringList edited{"000=abd", "001=hello, edited"};  // the same size, and another size
  QTest::newRow("edited, yes") << edited << int(zorvik::kAnswerYes) << two << true;
  QTest::newRow("edited, no") << edited << int(zorvik::kAnswerNo) << two << false;
  // Code 2 is neither Yes nor No, and the 0 of the next row means that no box was shown; both must
  // write nothing.
  QTest::newRow("edited, escape or closed (Wine's cancel)") << edited << 2 << two << false;
  QTest::newRow("edited, no box shown") << edited << 0 << two << false;
  // Only 002 counts: a removed file has no edits to lose, so the question says 1個.
  QTest::newRow("one edited, one removed") << QStringList{"002=Z", "000-"} << int(zorvik::kAnswerNo) << one << false;
  // The answer is set to No in the rows without a question, so an unexpected question would also
  // stop the writing.
  QTest::newRow("the same bytes: no question") << QStringList{} << int(zorvik::kAnswerNo) << "" << true;
  // The archive has members 000 to 002 only, so extracting does not touch DATA.003 and need not
  // ask about it.
  QTest::newRow("an older extra file: no question")
      << QStringList{"003=from before"} << int(zorvik::kAnswerNo) << "" << true;
  // The index file is compared like a member, because extracting writes it too.
  QTest::newRow("the index file edited, no") << QStringList{"ls11=DATA.nb6\r\nDATA.000\r\n"} << int(zorvik::kAnswerNo)
                                           << one << false;
  QTest::newRow("an empty folder: no question")
      << QStringList{"000-", "001-", "002-", "ls11-"} << int(zorvik::kAnswerNo) << "" << true;
}

// Extracting again over member files edited since: the window asks first,
// and only Yes writes.
void WindowTest::reextractAsks() {
  QFETCH(QStringList, edits);
  QFETCH(int, answer);
  QFETCH(QString, question);
  QFETCH(bool, written);

  const std::vector<std::string> contents{"abc", "hello, hello, hello", "z"};
  zorvik::MemberList members;
  for (const std::string& c : contents) members.push_back({BytesOf(c)});
  const zorvik::ByteArray archive = zorvik::GObj_LS11->EncodeLS11(members);
  WriteText(Path("@/games/DATA.nb6"), std::string(archive.begin(), archive.end()));
  QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  Type(Path("@/games/DATA.nb6"));
  // The first extraction creates the files. Its completion message is checked and cleared so that
  // only the second run's messages remain.
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);
  QCOMPARE(messages_.shown, std::vector<Message>{kDone});
  messages_.shown.clear();

  const fs::path folder = Path("@/games/DATA");
  for (const QString& edit : edits) {
    // The part before the first "=" or "-": "001=hello, edited" gives 001, "000-" gives 000, and
    // "ls11=..." gives ls11 and so names the index file DATA.ls11.
    const QString number = edit.section(QRegularExpression(QStringLiteral("[=-]")), 0, 0);
    const fs::path file = folder / ("DATA." + number.toStdString());
    if (edit.contains(QLatin1Char('='))) {
      // Everything after the first "=", so the bytes written may themselves contain that sign.
      WriteText(file, edit.section(QLatin1Char('='), 1).toStdString());
    } else {
      fs::remove(file);
    }
  }
  // File names with their bytes, taken after the edits and before the second run.
  std::map<std::string, QByteArray> before;
  for (const auto& entry : fs::directory_iterator(folder)) before[entry.path().filename().string()] = Contents(entry.path());

  messages_.answer = std::int16_t(answer);
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);

  std::vector<Message> expected;
  // Style 48 + 4 asks for the warning icon with the two buttons はい and いいえ.
  if (!question.isEmpty()) expected.push_back({question.toStdString(), 48 + 4, "確認"});
  if (written) expected.push_back(kDone);
  QCOMPARE(messages_.shown, expected);
  QVERIFY(!window_->programEnded());
  QVERIFY(window_->isVisible());
  std::map<std::string, QByteArray> after;
  for (const auto& entry : fs::directory_iterator(folder)) after[entry.path().filename().string()] = Contents(entry.path());
  if (!written) {
    // The maps hold names as well as bytes, so a temporary file left in the folder would fail this
    // too.
    QCOMPARE(after, before);  // nothing written, nothing left behind
    return;
  }
  // Looks up the member files by name and leaves extra files such as DATA.003 alone. A missing one
  // reads as empty and fails.
  for (std::size_t i = 0; i < contents.size(); ++i)
    QCOMPARE(after["DATA.00" + std::to_string(i)], QByteArray::fromStdString(contents[i]));
  QCOMPARE(after["DATA.ls11"], QByteArray("DATA.nb6\r\nDATA.000\r\nDATA.001\r\nDATA.002\r\n"));
}

void WindowTest::rebuildAsks_data() {
  QTest::addColumn<bool>("before");  // an archive of that name in the program's folder
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("written");

  // Without an archive there the answer No is never asked for, and the run writes.
  QTest::newRow("none there: no question") << false << int(zorvik::kAnswerNo) << true;
  QTest::newRow("there, yes") << true << int(zorvik::kAnswerYes) << true;
  QTest::newRow("there, no") << true << int(zorvik::kAnswerNo) << false;
  QTest::newRow("there, escape or closed (Wine's cancel)") << true << 2 << false;
}

// A rebuild over an archive in the program's folder (the game's own, with
// the program beside it) asks first, and only Yes writes.
void WindowTest::rebuildAsks() {
  QFETCH(bool, before);
  QFETCH(int, answer);
  QFETCH(bool, written);

  WriteInputs();
  // Text that does not start with "LS11", so the checks below can tell the old file from a built
  // one.
  if (before) WriteText(Path("@/program/OUT.nb6"), "the game's own archive");
  messages_.answer = std::int16_t(answer);
  Type(Path("@/mod/GAME.ls11"));
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);

  std::vector<Message> expected;
  if (before) expected.push_back({"OUT.nb6は既に存在します。上書きしますか？", 48 + 4, "確認"});
  if (written) expected.push_back(kDone);
  QCOMPARE(messages_.shown, expected);
  QVERIFY(!window_->programEnded());
  QVERIFY(window_->isVisible());
  const QByteArray archive = Contents(Path("@/program/OUT.nb6"));
  if (written) {
    QVERIFY(archive.startsWith("LS11"));
  } else {
    QCOMPARE(archive, QByteArray("the game's own archive"));
  }
  // OUT.nb6 must be the only entry in the program's folder, in every row: a refused or finished
  // build leaves no working file behind.
  QCOMPARE(qsizetype(std::distance(fs::directory_iterator(Path("@/program")), fs::directory_iterator())), qsizetype(1));
}

void WindowTest::busyDuringRun_data() {
  QTest::addColumn<bool>("quit");  // 終了 is clicked during the run
  QTest::newRow("other clicks are dropped") << false;
  QTest::newRow("終了 ends the program after the run") << true;
}

// During a run the busy cursor shows and the window's controls take no
// clicks; 終了 clicked meanwhile ends the program once the run is over. The
// clicks come while the completion message is being shown: the last moment
// of the run, when input that came in during the work reaches the window.
void WindowTest::busyDuringRun() {
  QFETCH(bool, quit);

  WriteInputs();
  Type(Path("@/mod/GAME.ls11"));
  bool running = false;
  Qt::CursorShape cursor = Qt::ArrowCursor;
  bool openDuringRun = false;
  bool clicked = false;
  // The service calls this while the message is recorded, which is inside the handler of the click
  // on 実行 further down. The locals are read after that click has returned.
  messages_.whileShown = [&] {
    // A second run would show a message of its own and enter here again. The flag is set before
    // the clicks, so that cannot turn into a recursion.
    if (clicked) return;  // once
    clicked = true;
    running = window_->running();
    // overrideCursor is null when no busy cursor is set; the arrow then stands for "none" and
    // fails the comparison.
    cursor = QApplication::overrideCursor() != nullptr ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
    // One click for each way a run could be disturbed: the mode, a second run and the file dialog.
    // Typing into the box follows.
    QTest::mouseClick(window_->optDecode, Qt::LeftButton);
    QTest::mouseClick(window_->btnExecute, Qt::LeftButton);
    QTest::mouseClick(window_->btnInFile, Qt::LeftButton);
    window_->txtInFile->setFocus();
    QTest::keyClicks(window_->txtInFile, QStringLiteral("typed"));
    if (quit) QTest::mouseClick(window_->btnExit, Qt::LeftButton);
    // Read after the click on 終了: the window must still be open at this point, because the end
    // waits for the run.
    openDuringRun = window_->isVisible() && !window_->programEnded();
  };
  QTest::mouseClick(window_->btnExecute, Qt::LeftButton);

  // Also shows that the hook was called at all, since running starts out false.
  QVERIFY(running);
  QCOMPARE(cursor, Qt::WaitCursor);
  QVERIFY(openDuringRun);
  QCOMPARE(messages_.shown, std::vector<Message>{kDone});  // no second run
  QVERIFY(dialog_.showings.empty());
  QVERIFY(window_->optEncode->isChecked());
  QCOMPARE(zorvik::GNum_ProcMode, zorvik::kModeEncode);
  QCOMPARE(window_->txtInFile->text(), QString::fromStdString(Path("@/mod/GAME.ls11")));
  QVERIFY(!window_->running());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(window_->programEnded(), quit);
  // A click on 終了 that came during the run still gives a single ended signal.
  QCOMPARE(ended_->count(), quit ? 1 : 0);
  // The program has ended in this row, so there are no controls left to try.
  if (quit) return;
  // The window takes clicks again.
  QTest::mouseClick(window_->optDecode, Qt::LeftButton);
  QCOMPARE(zorvik::GNum_ProcMode, zorvik::kModeDecode);
}
