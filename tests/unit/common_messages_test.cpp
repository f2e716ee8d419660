// GFnc_ShowMessage and the logic of GSub_LoadCommonDialog, over a recording
// message box and a scripted dialog.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "common/modCommon.h"
#include "common_fixtures.h"

namespace zorvik {
namespace {

using test::RecordingMessages;
using test::Shown;
using test::TempDir;

// One row of the table: what the caller passes, whether a box must appear, and the title it must
// then have. The text has no expected column because it must arrive unchanged.
struct ShowCase {
  const char* name;
  std::string message;
  std::string title;
  bool shown;
  std::string shownTitle;
};

TEST(ShowMessage, BlankTextShowsNothingAndBlankTitleIsZorvik) {
  const ShowCase cases[] = {
      {"plain", "abc", "T", true, "T"},
      {"empty text", "", "T", false, ""},
      {"spaces-only text", "   ", "T", false, ""},
      {"text with spaces kept", "  a b  ", "T", true, "T"},
      {"line breaks kept", "a\r\nb\r\n", "T", true, "T"},
      {"empty title", "a", "", true, "Zorvik"},
      {"spaces-only title", "a", "   ", true, "Zorvik"},
      {"title with spaces kept", "a", " t ", true, " t "},
      // Only U+0020 counts as blank.
      {"tab is text", "\t", "T", true, "T"},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row, so the list holds that row's box alone.
    RecordingMessages messages;
    const std::int16_t result = GFnc_ShowMessage(c.message, kStyleWarning, c.title);
    // The procedure name is set even when the text is blank and no box appears.
    EXPECT_EQ(GStr_ProcName, "GFnc_ShowMessage");
    if (c.shown) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(messages.shown, (std::vector<Shown>{{c.message, kStyleWarning, c.shownTitle}}));
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(messages.shown.empty());
    }
  }
}

TEST(ShowMessage, ABoxThatCannotBeShownGivesZero) {
  // A service whose Show throws. GFnc_ShowMessage must catch this and return 0, so that a missing
  // display does not stop the program.
  struct Throwing : MessageBoxService {
    std::int16_t Show(const std::string&, std::int16_t, const std::string&) override {
      throw std::runtime_error("no display");
    }
  } throwing;
  // Only a pointer is handed over, so throwing has to live until it is replaced.
  SetMessageBoxService(&throwing);
  EXPECT_EQ(GFnc_ShowMessage("a", kStyleCritical, "T"), 0);
  // With no service set the result is 0 as well. This also takes out the pointer to throwing
  // before that object is destroyed.
  SetMessageBoxService(nullptr);
  EXPECT_EQ(GFnc_ShowMessage("a", kStyleCritical, "T"), 0);
}

// A dialog that plays back outcomes and records the settings of each showing.
// Like the real component it keeps the chosen name in FileName afterwards.
class ScriptedDialog : public CommonDialog {
 public:
  // The dialog's fields as they stood when it was shown, copied because later showings change
  // them.
  struct Settings {
    std::string filter;
    std::int32_t flags;
    std::string fileName;
    std::string initDir;
    bool cancelError;
  };
  std::deque<DialogOutcome> script;
  std::vector<Settings> showings;

  DialogOutcome ShowOpen() override {
    // Recorded before FileName is overwritten below, so the entry shows what the caller had set.
    showings.push_back({Filter, Flags, FileName, InitDir, CancelError});
    // An exhausted script answers with a cancel. The caller shows the dialog again after a bad
    // choice, and this is what ends its loop.
    if (script.empty()) return {DialogOutcome::Kind::Cancelled, {}, {}};
    DialogOutcome next = script.front();
    script.pop_front();
    // Leaves a name behind for the next showing. The test can then tell whether the caller clears
    // FileName each time or just once.
    FileName = next.path;
    return next;
  }
};

// Short makers for the outcomes: a chosen or invalid name carries a path, a failure carries a
// text, and a cancel carries neither.
DialogOutcome Chosen(std::string path) { return {DialogOutcome::Kind::Chosen, std::move(path), {}}; }
DialogOutcome Cancelled() { return {DialogOutcome::Kind::Cancelled, {}, {}}; }
DialogOutcome Invalid(std::string path) { return {DialogOutcome::Kind::InvalidName, std::move(path), {}}; }
DialogOutcome Failed(std::string text) { return {DialogOutcome::Kind::Failed, {}, std::move(text)}; }

// The dialog comes back after a hidden file, a folder, a missing file or an invalid name. All but
// the invalid name show the not-found message first.
TEST(LoadCommonDialog, EndsOnlyOnAnOrdinaryFileACancelOrAFailure) {
  TempDir dir;
  test::WriteText(dir / "a.nb6", "x");
  test::WriteText(dir / ".hidden.nb6", "x");
  std::filesystem::create_directory(dir / "sub");
  const std::string folder = dir.path().string();
  const Shown notFound{kMsgFileNotFound, kStyleWarning, "ファイル選択"};

  struct Case {
    const char* name;
    std::string path;  // the current path on entry
    std::vector<DialogOutcome> script;
    std::int16_t result;
    // The path is changed only when the result is kTrue; after a cancel or a failure it keeps the
    // value it had on entry.
    std::string pathAfter;
    std::vector<Shown> shown;
    std::size_t showings;
  };
  const Case cases[] = {
      {"existing file chosen", dir / "DATA.nb6", {Chosen(dir / "a.nb6")}, kTrue, dir / "a.nb6", {}, 1},
      {"cancelled", dir / "DATA.nb6", {Cancelled()}, kFalse, dir / "DATA.nb6", {}, 1},
      {"hidden file, then cancelled", dir / "DATA.nb6", {Chosen(dir / ".hidden.nb6"), Cancelled()}, kFalse,
       dir / "DATA.nb6", {notFound}, 2},
      {"folder, then a file", dir / "DATA.nb6", {Chosen(dir / "sub"), Chosen(dir / "a.nb6")}, kTrue, dir / "a.nb6",
       {notFound}, 2},
      {"missing file, then a file", dir / "DATA.nb6", {Chosen(dir / "none.nb6"), Chosen(dir / "a.nb6")}, kTrue,
       dir / "a.nb6", {notFound}, 2},
      {"invalid name comes back silently", dir / "DATA.nb6", {Invalid(dir / "a?"), Chosen(dir / "a.nb6")}, kTrue,
       dir / "a.nb6", {}, 2},
      {"other failure", dir / "DATA.nb6", {Failed("ダイアログを開けません。")}, kFalse, dir / "DATA.nb6",
       {{"ダイアログを開けません。", kStyleWarning, "ファイル選択"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessages messages;
    ScriptedDialog dialog;
    dialog.script.assign(c.script.begin(), c.script.end());
    std::string path = c.path;
    EXPECT_EQ(GSub_LoadCommonDialog(dialog, path, "LS11ファイル (*.ls11)|*.ls11"), c.result);
    EXPECT_EQ(path, c.pathAfter);
    EXPECT_EQ(messages.shown, c.shown);
    // Checked with ASSERT, since the loop below would pass without testing anything if the dialog
    // had never been shown.
    ASSERT_EQ(dialog.showings.size(), c.showings);
    // Every showing starts from the same settings.
    for (const ScriptedDialog::Settings& s : dialog.showings) {
      EXPECT_EQ(s.filter, "LS11ファイル (*.ls11)|*.ls11");
      EXPECT_EQ(s.flags, 0x281004);
      // Empty on the second showing too, although the dialog kept the rejected name from the
      // first.
      EXPECT_EQ(s.fileName, "");
      // Taken from the text of the path: DATA.nb6 itself does not exist in the folder.
      EXPECT_EQ(s.initDir, folder);
      EXPECT_TRUE(s.cancelError);
    }
  }
}

TEST(LoadCommonDialog, InitialFolderComesFromThePathOrStays) {
  struct Case {
    const char* name;
    std::string path;
    std::string previous;  // the component's folder from the browse before
    std::string initDir;
  };
  // A file in the root must give "/" and not an empty folder. Where the path has no folder part,
  // the dialog's previous folder is left alone.
  const Case cases[] = {
      {"folder part of the path", "/games/DATA.nb6", "/prev", "/games"},
      {"file in the root", "/DATA.nb6", "/prev", "/"},
      {"no folder part keeps the previous folder", "DATA.nb6", "/prev", "/prev"},
      {"empty path keeps the previous folder", "", "/prev", "/prev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a script the first showing is a cancel, so one showing is enough to see the folder,
    // and no message is expected.
    ScriptedDialog dialog;
    dialog.InitDir = c.previous;
    std::string path = c.path;
    GSub_LoadCommonDialog(dialog, path, "f|*.nb6");
    // ASSERT, because the next line reads the first showing and must not run on an empty list.
    ASSERT_EQ(dialog.showings.size(), 1u);
    EXPECT_EQ(dialog.showings[0].initDir, c.initDir);
  }
}

}  // namespace
}  // namespace zorvik
