// A large file read piece by piece: the loaded ranges hold the file's bytes
// at the file's own offsets, whatever was released before, and opening fails
// as a whole-file read does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/file_io.h"
#include "common/sparse_file.h"
#include "common_fixtures.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

// 3 MiB and a bit, so that ranges cross pages and huge pages.
ByteArray Pattern() {
  ByteArray bytes((std::size_t{3} << 20) + 1234);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  return bytes;
}

bool SameRange(ByteSpan got, const ByteArray& want, std::size_t at, std::size_t n) {
  return std::equal(want.begin() + static_cast<std::ptrdiff_t>(at), want.begin() + static_cast<std::ptrdiff_t>(at + n),
                    got.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(SparseFile, LoadedRangesHoldTheFilesBytesThroughReleases) {
  TempDir dir;
  const ByteArray want = Pattern();
  WriteBytes(dir / "a.nb6", want);
  fileio::SparseFile file(dir / "a.nb6", "GFnc_ReadFile");
  ASSERT_EQ(file.size(), want.size());
  ASSERT_EQ(file.bytes().size(), want.size());
  file.Keep(300);
  file.Load(0, 300);
  struct Step {
    std::size_t at, n;
  };
  // Ranges that start and end inside pages, touch, overlap, reach the end
  // and pass it (cut at the file's end).
  const Step steps[] = {{300, 5000}, {5300, 70000}, {4096 * 3 + 7, 1}, {1 << 20, 2 << 20},
                        {want.size() - 10, 1000}, {0, want.size()}};
  for (const Step& s : steps) {
    const std::size_t n = std::min(s.n, want.size() - s.at);
    file.Load(s.at, s.n);
    EXPECT_TRUE(SameRange(file.bytes(), want, s.at, n)) << s.at << "+" << s.n;
    EXPECT_TRUE(SameRange(file.bytes(), want, 0, 300)) << "the kept header, after " << s.at;
    file.Release(s.at, s.n);
    file.Release(0, want.size());  // never the kept bytes
    EXPECT_TRUE(SameRange(file.bytes(), want, 0, 300)) << "the kept header, after releasing " << s.at;
  }
  file.LoadAll();
  EXPECT_TRUE(SameRange(file.bytes(), want, 0, want.size()));
}

TEST(SparseFile, AFileThatShrinksWhileOpenIsReadAsFarAsItGoes) {
  TempDir dir;
  const ByteArray want = Pattern();
  WriteBytes(dir / "a.nb6", want);
  fileio::SparseFile file(dir / "a.nb6", "GFnc_ReadFile");
  fs::resize_file(fs::path(dir / "a.nb6"), 100000);
  file.LoadAll();
  EXPECT_TRUE(SameRange(file.bytes(), want, 0, 100000));
  EXPECT_EQ(file.size(), want.size());
}

TEST(SparseFile, OpeningFailsAsAWholeFileReadDoes) {
  TempDir dir;
  fs::create_directory(fs::path(dir / "folder"));
  WriteBytes(dir / "empty", ByteArray());
  for (const std::string name : {"missing", "folder"}) {
    std::string sparse, whole;
    try {
      fileio::SparseFile file(dir / name, "GFnc_ReadFile");
    } catch (const Failure& f) {
      sparse = std::string(NameOf(f.kind())) + " " + f.what() + " " + f.procName();
    }
    try {
      fileio::ReadWholeFile(dir / name, "GFnc_ReadFile");
    } catch (const Failure& f) {
      whole = std::string(NameOf(f.kind())) + " " + f.what() + " " + f.procName();
    }
    EXPECT_FALSE(sparse.empty()) << name;
    EXPECT_EQ(sparse, whole) << name;
  }
  fileio::SparseFile empty(dir / "empty", "GFnc_ReadFile");
  EXPECT_EQ(empty.size(), 0u);
  empty.LoadAll();
  empty.Release(0, 10);
}

}  // namespace
}  // namespace zorvik
