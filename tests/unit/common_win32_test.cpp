// What only the Windows build does: the read-only attribute, reparse points,
// Win32 error codes in Japanese, "\" and "/" as separators, drive roots, the
// program folder from GetModuleFileNameW and index files in the ANSI code
// page. The Linux build compiles this file to nothing.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "app/archive_files.h"
#include "common/FileSystemObject.h"
#include "common/file_io.h"
#include "common/free_space.h"
#include "common/modCommon.h"
#include "common/platform.h"
#include "common_fixtures.h"

namespace zorvik {
namespace {

using test::BytesOf;
using test::Listing;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// Throws when Widen yields no value, so a name that cannot be converted stops the test here
// instead of reaching a Win32 call as some other path.
std::wstring Wide(const std::string& utf8) { return platform::Widen(utf8).value(); }

// Returns the Failure by value so that the caller can compare its description and then look at the
// disk. A save that succeeds is recorded as a test failure, and the caller goes on with an empty
// description. Exceptions of other types pass through.
Failure SaveFailure(const std::string& target) {
  try {
    GSub_SaveFile(BytesOf("new"), target, kFalse);
  } catch (const Failure& failure) {
    return failure;
  }
  // ADD_FAILURE rather than FAIL: FAIL returns without a value, which does not compile in a
  // function that returns a Failure.
  ADD_FAILURE() << "no failure";
  return Failure(FailureKind::FileError, "");
}

TEST(Win32Files, TheReadOnlyAttributeIsRefusedAndTheFileStays) {
  TempDir dir;
  const std::string target = dir / "DATA.000";
  WriteText(target, "old");
  ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
  const Failure failure = SaveFailure(target);
  EXPECT_EQ(failure.description(), "「" + target + "」に書き込めません。読み取り専用のファイルです。");
  EXPECT_EQ(ReadText(target), "old");
  // The listing covers the whole folder, so a temporary file left by the refused save would show
  // up as a second name.
  EXPECT_EQ(Listing(dir.path().string()), std::vector<std::string>{"DATA.000"});
  // Without the attribute the same file is replaced, and keeps no temporary.
  ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL));
  GSub_SaveFile(BytesOf("new"), target, kFalse);
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(Listing(dir.path().string()), std::vector<std::string>{"DATA.000"});
}

TEST(Win32Files, AReparsePointIsNeitherFollowedNorReplaced) {
  TempDir dir;
  WriteText(dir / "real.bin", "old");
  // The link is given the bare target real.bin, which Windows resolves from the link's own folder,
  // not from the current one. INVALID_FILE_ATTRIBUTES has all bits set, so a missing link passes
  // the reparse-bit test below and needs the separate comparison after it.
  const std::string link = dir / "link.bin";
  // Wine's CreateSymbolicLinkW answers TRUE and makes nothing: the link
  // must be there afterwards.
  if (!::CreateSymbolicLinkW(Wide(link).c_str(), L"real.bin", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      (::GetFileAttributesW(Wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      ::GetFileAttributesW(Wide(link).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system cannot make symbolic links (Wine cannot)";
  EXPECT_EQ(SaveFailure(link).description(), "「" + link + "」に書き込めません。シンボリック リンクです。");
  // Read through the real name: a save that followed the link would have changed these bytes.
  EXPECT_EQ(ReadText(dir / "real.bin"), "old");
}

TEST(Win32Files, NamesAreUtf8AndReachTheWideCalls) {
  TempDir dir;
  const std::string target = dir / "データ/メンバー.000";
  FileSystemObject().CreateFolder(dir / "データ");
  GSub_SaveFile(BytesOf("abc"), target, kFalse);
  // Asks Windows directly with the widened name. A save and a read that garbled the name in the
  // same way would still agree with each other, so the read below cannot prove this alone.
  EXPECT_NE(::GetFileAttributesW(Wide(target).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GFnc_ReadFile(target, kFalse), BytesOf("abc"));
  EXPECT_TRUE(FileSystemObject().FileExists(target));
  EXPECT_TRUE(FileSystemObject().FolderExists(dir / "データ"));
}

TEST(Win32Files, FreeSpaceIsMeasuredAtTheNearestExistingFolder) {
  TempDir dir;
  // Neither "not" nor "yet" has been created, so the figure has to come from a folder further up.
  const std::optional<std::uint64_t> here = fileio::FreeBytes(dir / "not/yet");
  ASSERT_TRUE(here.has_value());
  EXPECT_GT(*here, 0u);
  // No volume has 2^64 - 1 bytes free, so a shortfall is certain on whatever disk the test runs.
  const std::optional<fileio::SpaceShortfall> shortfall = fileio::FindShortfall(dir.path().string(), UINT64_MAX);
  ASSERT_TRUE(shortfall.has_value());
  EXPECT_EQ(shortfall->needed, UINT64_MAX);
  EXPECT_LT(shortfall->free, UINT64_MAX);
}

// The numbers differ between the two categories: ERROR_ACCESS_DENIED is 5 but EACCES is 13, so a
// code has to be translated, not just reused.
TEST(Win32Files, ErrorCodesGetTheWordsOfTheirErrnoValues) {
  const struct {
    DWORD win32;
    int errnoValue;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOENT},   {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_DISK_FULL, ENOSPC},         {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_FILE_EXISTS, EEXIST},       {ERROR_ALREADY_EXISTS, EEXIST},   {ERROR_SHARING_VIOLATION, EBUSY},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_INVALID_NAME, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.win32);
    // The expected text comes from the same function, so this loop pins that both codes read
    // alike, not what the words are.
    const std::string expected = fileio::ReasonText({c.errnoValue, std::generic_category()});
    // The cast is needed because braces reject the narrowing from DWORD to int.
    EXPECT_EQ(fileio::ReasonText({static_cast<int>(c.win32), std::system_category()}), expected);
  }
  // A code without Japanese words reads as the system's own text, in UTF-8.
  const std::string other = fileio::ReasonText({ERROR_NOT_READY, std::system_category()});
  EXPECT_FALSE(other.empty());
  // Widen serves as the UTF-8 check here: message bytes left in the ANSI code page would normally
  // not convert.
  EXPECT_TRUE(platform::Widen(other).has_value()) << other;
}

TEST(Win32Paths, BothSeparatorsAndDriveRoots) {
  // Each "\\" is one character: the separators stand at 2, 8 and 12, and the last one counts
  // whichever kind it is.
  EXPECT_EQ(platform::LastSeparator("C:\\games/mod\\DATA.nb6"), 12u);
  // Here the last separator is "/"; a search for "\" alone would return "games/DATA.nb6".
  EXPECT_EQ(platform::AfterLastSeparator("C:\\games/DATA.nb6"), "DATA.nb6");
  EXPECT_TRUE(platform::IsRootFolder("C:\\"));
  EXPECT_TRUE(platform::IsRootFolder("d:/"));
  EXPECT_FALSE(platform::IsRootFolder("C:\\games\\"));
  // Only the last extension is cut, so DATA.old.nb6 keeps ".old", and the separators come back as
  // they were given.
  const struct {
    std::string archive;
    std::optional<std::string> base;
  } bases[] = {
      {"C:\\games\\DATA.nb6", "C:\\games\\DATA"},
      {"C:\\games\\DATA.old.nb6", "C:\\games\\DATA.old"},
      {"C:/games/DATA.n6p", "C:/games/DATA"},
      {"C:\\old.dir\\DATA", std::nullopt},  // the "." is in a folder's name
  };
  for (const auto& c : bases) EXPECT_EQ(files::DecodeOutputBase(c.archive), c.base) << c.archive;
  for (const std::string name : {"DATA.nb6", "データ.nb6"}) EXPECT_TRUE(files::IsPlainFileName(name)) << name;
  // "C:DATA.nb6" has no separator, yet it is no plain name: it means a file in the current folder
  // of drive C.
  for (const std::string name : {"..\\DATA.nb6", "sub/DATA.nb6", "C:DATA.nb6", "C:\\DATA.nb6"})
    EXPECT_FALSE(files::IsPlainFileName(name)) << name;
}

TEST(Win32Paths, TheProgramFolderIsTheExecutablesFolder) {
  const std::string folder = ProgramFolder();
  EXPECT_TRUE(FileSystemObject().FileExists(folder + "\\common_tests.exe")) << folder;
  // Callers add the separator themselves, as the line above does.
  EXPECT_NE(folder.back(), '\\');
}

TEST(Win32IndexText, NamesInTheAnsiCodePage) {
  // Fatal on purpose: the byte strings below are code page 932, so under another code page the
  // comparisons would say nothing about the conversion.
  ASSERT_EQ(::GetACP(), 932u) << "the tests run under a Japanese locale";
  // Three characters become six bytes, two each. The second bytes 5B and 5E lie in the ASCII
  // range, so such text cannot be searched byte by byte for ASCII characters.
  EXPECT_EQ(platform::ToIndexText("データ.000"), std::string("\x83\x66\x81\x5B\x83\x5E.000"));
  EXPECT_EQ(platform::FromIndexText("\x83\x66\x81\x5B\x83\x5E.000"), std::string("データ.000"));
  EXPECT_EQ(platform::ToIndexText("DATA.000"), std::string("DATA.000"));
  // No best fit: a character 932 lacks is refused, not turned into a look-alike.
  for (const std::string& name : std::vector<std::string>{"naïve.nb6", "€.nb6", "😀.nb6", "bad\xFF.nb6"})
    EXPECT_EQ(platform::ToIndexText(name), std::nullopt) << name;
  EXPECT_EQ(platform::FromIndexText("\x83"), std::nullopt);  // a lead byte alone
}

}  // namespace
}  // namespace zorvik

#endif  // _WIN32
