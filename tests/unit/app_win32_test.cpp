// The run entry on Windows: an archive whose name the index file's code page
// cannot hold is refused before anything is written; index files whose bytes
// are not code-page text, or that are UTF-8 after a byte order mark. The
// Linux build compiles this file to nothing (names are bytes there).
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace zorvik {
namespace {

using namespace zorvik::test;

TEST_F(RunEntry, AnArchiveNameOutsideTheCodePageWritesNothing) {
  const std::string archive = dir / "naïve.nb6";
  WriteBytes(archive, Archive({BytesOf("abc")}));
  EXPECT_EQ(Decode(archive), End::Stopped);
  EXPECT_EQ(messages.shown,
            (std::vector<Shown>{
                {"ファイル名にコード ページ 932 で表せない文字があるため、インデックスファイルを書けません。", 48,
                 "入力エラー"}}));
  EXPECT_EQ(Listing(dir.path().string()), (std::vector<std::string>{"naïve.nb6", "prog"}));
}

// A member line that is not text in code page 932 names no file, as a line
// naming a missing file does; a line 1 that is not text is no file name. An
// archive chosen in encode mode is such a file.
TEST_F(RunEntry, IndexFileBytesThatAreNotCodePageTextNameNoFile) {
  ASSERT_EQ(::GetACP(), 932u) << "the tests run under a Japanese locale";
  fs::create_directory(dir / "mod");
  WriteText(dir / "mod/m0", "zero");
  const Shown notALine1{"インデックスファイルの1行目がファイル名ではありません。", 48, "入力エラー"};
  const struct {
    const char* name;
    std::string indexText;
    End end;
    Shown shown;
  } cases[] = {
      {"a lead byte alone in a member line", "DATA.nb6\r\nm0\r\nm\x83\r\n", End::ProgramEnded, kNotFound},
      {"0xFF in a member line", "DATA.nb6\r\n\xFF\r\n", End::ProgramEnded, kNotFound},
      {"a lead byte alone in line 1", "DATA\x83\r\nm0\r\n", End::Stopped, notALine1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir / "mod/DATA.ls11", c.indexText);
    EXPECT_EQ(Encode(dir / "mod/DATA.ls11"), c.end);
    EXPECT_EQ(messages.shown, std::vector<Shown>{c.shown});
    EXPECT_EQ(Listing(prog()), std::vector<std::string>{});
  }
  // An archive as the index file: the first line break in its dictionary
  // comes after bytes that are not text.
  WriteBytes(dir / "mod/DATA.nb6", Archive({BytesOf("abc")}));
  const End end = Encode(dir / "mod/DATA.nb6");
  EXPECT_NE(end, End::Completed);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].style, 48);
  EXPECT_EQ(messages.shown[0].title, "入力エラー");
  EXPECT_EQ(Listing(prog()), std::vector<std::string>{});
}

// After a UTF-8 byte order mark the lines are UTF-8, not code page 932: a
// name 932 cannot hold reads as well.
TEST_F(RunEntry, AnIndexFileWithAByteOrderMarkIsUtf8) {
  fs::create_directory(dir / "mod");
  WriteText(dir / "mod/データ.000", "zero");
  WriteText(dir / "mod/naïve.001", "one");
  WriteText(dir / "mod/DATA.ls11", "\xEF\xBB\xBF" "データ.nb6\r\nデータ.000\r\nnaïve.001\r\n");
  EXPECT_EQ(Encode(dir / "mod/DATA.ls11"), End::Completed);
  EXPECT_EQ(ReadBytes(prog() + "/データ.nb6"), Archive({BytesOf("zero"), BytesOf("one")}));
}

}  // namespace
}  // namespace zorvik

#endif  // _WIN32
