// The run entry's checks, program start and dispatch.
#include <gtest/gtest.h>

#include "app/archive_files.h"
#include "app_fixture.h"

namespace zorvik {
namespace {

using namespace zorvik::test;

// A stopped run must show one of these whole, so a changed text, number or title fails the test.
const Shown kNoInput{"入力ファイル名が入力されていません。", 48, "入力エラー"};
const Shown kNoExtension{"拡張子のないファイルは解凍できません。", 48, "入力エラー"};

// Every case stops the run with one message and writes nothing.
TEST_F(RunEntry, InputChecksStopTheRunBeforeAnythingIsWritten) {
  // The folder name holds a dot, so a search for the last dot in the whole path would wrongly find
  // an extension for the file inside it.
  fs::create_directories(dir / "games/old.dir");
  // Each file holds a real archive, so a refusal can only come from its name and not from its
  // contents.
  const ByteArray archive = Archive({BytesOf("abc")});
  for (const char* name : {"games/DATA", "games/old.dir/DATA", "games/.nb6", "games/..nb6", "games/...nb6"})
    WriteBytes(dir / name, archive);
  // This one would decode under its plain path. The tab case fails only because the tab stays part
  // of the path.
  WriteBytes(dir / "games/DATA.nb6", archive);

  const struct {
    const char* name;
    std::int32_t mode;
    std::string text;
    Shown shown;
  } cases[] = {
      {"empty", kModeDecode, "", kNoInput},
      {"spaces only", kModeEncode, "     ", kNoInput},
      {"missing file", kModeDecode, dir / "games/NONE.nb6", kNotFound},
      {"a folder", kModeDecode, dir / "games", kNotFound},
      {"a folder in encode mode", kModeEncode, dir / "games", kNotFound},
      {"only spaces are trimmed", kModeDecode, "\t" + (dir / "games/DATA.nb6"), kNotFound},
      {"no extension", kModeDecode, dir / "games/DATA", kNoExtension},
      {"a dot only in a folder name", kModeDecode, dir / "games/old.dir/DATA", kNoExtension},
      {"only a leading dot", kModeDecode, dir / "games/.nb6", kNoExtension},
      {"stem is .", kModeDecode, dir / "games/..nb6", kNoExtension},
      {"stem is ..", kModeDecode, dir / "games/...nb6", kNoExtension},
  };
  // Taken once after the setup. Since no case may write, the same listing holds for all of them
  // and nothing is cleaned up in between.
  const std::vector<std::string> before = Listing(dir / "games");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.mode, c.text), End::Stopped);
    EXPECT_EQ(messages.shown, std::vector<Shown>{c.shown});
    EXPECT_EQ(Listing(dir / "games"), before);
    EXPECT_EQ(Listing(prog()), std::vector<std::string>{});
  }
  // Cutting "games/old.dir/DATA" at its last dot would give "games/old" as the output folder.
  EXPECT_FALSE(fs::exists(dir / "games/old"));
}

TEST_F(RunEntry, SurroundingSpacesAreDroppedBeforeTheChecks) {
  WriteBytes(dir / "DATA.nb6", Archive({BytesOf("abc")}));
  EXPECT_EQ(Decode("  " + (dir / "DATA.nb6") + "  "), End::Completed);
  // The trimmed path is what gets stored, and the output folder is that path without its
  // extension.
  EXPECT_EQ(GStr_InFile, dir / "DATA.nb6");
  EXPECT_EQ(GStr_OutFile, dir / "DATA");
  EXPECT_EQ(ReadText(dir / "DATA/DATA.000"), "abc");
}

TEST_F(RunEntry, AnUnknownModeRunsNoRoadAndCompletes) {
  WriteBytes(dir / "DATA.nb6", Archive({BytesOf("abc")}));
  // A marker value: decoding and encoding both set this global, so finding it unchanged shows that
  // neither ran.
  GStr_OutFile = "untouched";
  EXPECT_EQ(Run(0, dir / "DATA.nb6"), End::Completed);
  EXPECT_EQ(messages.shown, std::vector<Shown>{kCompleted});
  EXPECT_EQ(GStr_OutFile, "untouched");
  EXPECT_EQ(Listing(dir.path().string()), (std::vector<std::string>{"DATA.nb6", "prog"}));
}

TEST_F(RunEntry, EveryRunUsesTheOneCodecObject) {
  // SetUp has already called Main, which creates the codec. The raw pointer is kept to compare
  // identity after three runs.
  const clsLS11* codec = GObj_LS11.get();
  ASSERT_NE(codec, nullptr);
  WriteBytes(dir / "DATA.nb6", Archive({BytesOf("abc"), BytesOf("de")}));
  EXPECT_EQ(Decode(dir / "DATA.nb6"), End::Completed);
  // Reads the index file that the decode above wrote. The new archive goes into the program
  // folder, so the last decode still reads the original and extracts over the existing folder.
  EXPECT_EQ(Encode(dir / "DATA/DATA.ls11"), End::Completed);
  EXPECT_EQ(Decode(dir / "DATA.nb6"), End::Completed);
  EXPECT_EQ(GObj_LS11.get(), codec);
}

TEST(MainTest, StartsTheCodecThenTheWindowAndReportsWithoutAProcedureLine) {
  RecordingMessages messages;
  // Expectations inside the callback would pass unnoticed if it never ran, so this flag proves the
  // call.
  bool shown = false;
  Main([&] {
    EXPECT_NE(GObj_LS11, nullptr);
    shown = true;
  });
  EXPECT_TRUE(shown);
  EXPECT_EQ(GStr_ProcName, "Main");
  EXPECT_TRUE(messages.shown.empty());

  EXPECT_THROW(Main([] { throw Failure(FailureKind::Overflow, "Form_Load"); }), ProgramEnd);
  // Report() can't build this text: even with an empty procedure name it would add one more line
  // end. The "Form_Load" given to the failure must not appear.
  EXPECT_EQ(messages.shown,
            (std::vector<Shown>{{"予期せぬエラーが発生しました。\r\nオーバーフローしました。\r\n", 16, "予期せぬエラー"}}));
}

TEST(IndexFiles, LinesEndAtCrLfLfOrCr) {
  const struct {
    const char* name;
    std::string bytes;
    bool hasLine1;
    std::string line1;
    std::vector<std::string> members;
  } cases[] = {
      {"CR LF", "A.nb6\r\nA.000\r\nA.001\r\n", true, "A.nb6", {"A.000", "A.001"}},
      {"LF", "A.nb6\nA.000\nA.001\n", true, "A.nb6", {"A.000", "A.001"}},
      {"CR", "A.nb6\rA.000\rA.001\r", true, "A.nb6", {"A.000", "A.001"}},
      {"no line end after the last line", "A.nb6\r\nA.000", true, "A.nb6", {"A.000"}},
      {"an extra empty line is a member", "A.nb6\r\nA.000\r\n\r\n", true, "A.nb6", {"A.000", ""}},
      {"CR then CR LF is two line ends", "A.nb6\r\r\nA.000", true, "A.nb6", {"", "A.000"}},
      {"only line 1", "A.nb6\r\n", true, "A.nb6", {}},
      {"an empty line 1", "\r\n", true, "", {}},
      {"an empty file has no line 1", "", false, "", {}},
      {"a UTF-8 byte order mark is not part of line 1", "\xEF\xBB\xBF" "A.nb6\r\nA.000\r\n", true, "A.nb6", {"A.000"}},
      {"a byte order mark alone is an empty file", "\xEF\xBB\xBF", false, "", {}},
      {"member lines split at a backslash too", "A.nb6\r\nsub\\A.000\r\n..\\x/y\r\n", true, "A.nb6",
       {std::string("sub") + platform::kFolderSeparator + "A.000", std::string("..") + platform::kFolderSeparator + "x/y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files::IndexFile index;
    ASSERT_EQ(files::ParseIndexFile(BytesOf(c.bytes), index), c.hasLine1);
    if (!c.hasLine1) continue;
    EXPECT_EQ(index.archiveName, c.line1);
    EXPECT_EQ(index.memberLines, c.members);
  }
}

TEST(IndexFiles, WrittenAsExtractionWritesThem) {
  files::ExtractionLayout layout{"/g/DATA", "DATA", "DATA.nb6"};
  EXPECT_EQ(layout.indexPath(), "/g/DATA/DATA.ls11");
  // Numbers are padded to at least three digits and grow wider from 1000 on, so no two members
  // share a name.
  EXPECT_EQ(layout.memberName(0), "DATA.000");
  EXPECT_EQ(layout.memberName(999), "DATA.999");
  EXPECT_EQ(layout.memberName(1000), "DATA.1000");
  EXPECT_EQ(layout.memberPath(7), "/g/DATA/DATA.007");
  // The second argument is the member count. The last line ends in CR LF too, which ParseIndexFile
  // reads back without an extra empty member.
  const ByteArray bytes = files::IndexFileBytes(layout, 2);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "DATA.nb6\r\nDATA.000\r\nDATA.001\r\n");
}

TEST(IndexFiles, Line1MustBeAPlainFileName) {
  // Spaces, non-ASCII letters and leading dots are allowed; "..x" passes because only the exact
  // names "." and ".." are refused.
  for (const std::string name : {"DATA.nb6", " a b ", "データ.nb6", "..x"}) EXPECT_TRUE(files::IsPlainFileName(name)) << name;
  // The explicit length 3 keeps the zero byte in the name. Without it the string would end at "a",
  // which is a plain name.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("../DATA.nb6"),
                                 std::string("a/b"), std::string("/DATA.nb6"), std::string("a\0b", 3)})
    EXPECT_FALSE(files::IsPlainFileName(name)) << name;
}

}  // namespace
}  // namespace zorvik
