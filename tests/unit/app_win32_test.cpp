// The run entry on Windows: an archive whose name the index file's code page
// cannot hold is refused before anything is written. The Linux build
// compiles this file to nothing (names are bytes there).
#ifdef _WIN32

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace zorvik {
namespace {

using namespace zorvik::testing;

TEST_F(RunEntry, AnArchiveNameOutsideTheCodePageWritesNothing) {
  const std::string archive = dir / "naïve.nb6";
  WriteBytes(archive, Archive({Bytes("abc")}));
  EXPECT_EQ(Decode(archive), End::Stopped);
  EXPECT_EQ(messages.shown,
            (std::vector<Shown>{
                {"ファイル名にコード ページ 932 で表せない文字があるため、インデックスファイルを書けません。", 48,
                 "入力エラー"}}));
  EXPECT_EQ(Listing(dir.path().string()), (std::vector<std::string>{"naïve.nb6", "prog"}));
}

}  // namespace
}  // namespace zorvik

#endif  // _WIN32
