// The file services, atomic replacement and the file-system adapter.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <functional>

#include "common/FileSystemObject.h"
#include "common/file_io.h"
#include "common/free_space.h"
#include "common/modCommon.h"
#include "common_fixtures.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::BytesOf;
using test::Listing;
using test::ReadBytes;
using test::ReadText;
using test::RecordingMessages;
using test::Shown;
using test::TempDir;
using test::WriteText;

// Runs body and gives the Failure it throws.
Failure FailureOf(const std::function<void()>& body) {
  // Only a Failure is caught. Another exception type leaves this function and fails the test
  // through gtest, so a wrong type cannot pass for the expected one.
  try {
    body();
  } catch (const Failure& failure) {
    return failure;
  }
  // ADD_FAILURE marks the test failed but does not stop it. The placeholder below lets the
  // caller's later checks run and print what they compared.
  ADD_FAILURE() << "no failure";
  return Failure(FailureKind::FileError, "");
}

// The program folder is set through a free function and so outlives a single test. TearDown sets
// it again after each one, so that a folder under a deleted TempDir is not carried into the next.
class FileServices : public ::testing::Test {
 protected:
  void TearDown() override { SetProgramFolderForTesting(""); }
  TempDir dir;
  RecordingMessages messages;
};

TEST_F(FileServices, ReadGivesTheWholeFile) {
  const struct {
    const char* name;
    ByteArray content;
  } cases[] = {
      {"bytes in order", ByteArray{0x00, 0xFF, 0x0D, 0x0A, 0x1A, 0x80}},
      {"zero-length file reads as empty", ByteArray{}},
      {"larger than one read", ByteArray(3 << 20, 0x5A)},
  };
  // The cases share one path, so the empty case follows a six-byte file and the last one grows it
  // to 3 << 20 = 3145728 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(dir / "f.bin", c.content);
    EXPECT_EQ(GFnc_ReadFile(dir / "f.bin", kFalse), c.content);
    // The service leaves its own name in the global, where later failure reports pick it up.
    EXPECT_EQ(GStr_ProcName, "GFnc_ReadFile");
  }
}

TEST_F(FileServices, ReadOfNoFileShowsTheMessageAndEnds) {
  fs::create_directory(dir / "folder");
  std::vector<std::string> paths{dir / "missing.bin", dir / "folder", std::string()};
  // A dangling link where links can be made (not under Wine).
  if (test::CanMakeSymlinks(dir.path())) {
    // The target is never created, so the link itself exists while the file it names does not.
    // That must count as a missing file.
    fs::create_symlink(dir / "nothing", dir / "dangling");
    paths.push_back(dir / "dangling");
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The recorder keeps adding to its list. Without this, the second path would be compared with
    // two messages instead of one.
    messages.shown.clear();
    // The end of the program arrives as a ProgramEnd exception, not a Failure, so the test can go
    // on to look at the message shown before it.
    EXPECT_THROW(GFnc_ReadFile(path, kFalse), ProgramEnd);
    EXPECT_EQ(messages.shown, (std::vector<Shown>{{"指定されたファイルは存在しません。", 48, "入力エラー"}}));
  }
}

TEST_F(FileServices, OnlyMinusOneSelectsTheProgramFolder) {
  fs::create_directory(dir / "prog");
  const struct {
    const char* name;
    std::string programFolder;
    std::int16_t flag;
    std::string nameGiven;
    std::string landsAt;
  } cases[] = {
      {"-1 puts the name in the program folder", dir / "prog", kTrue, "DATA.nb6", dir / "prog/DATA.nb6"},
      {"a folder ending in / gets no second one", dir / "prog/", kTrue, "B.nb6", dir / "prog/B.nb6"},
      {"0 uses the name as the path", dir / "prog", kFalse, dir / "C.nb6", dir / "C.nb6"},
      {"1 is not true", dir / "prog", 1, dir / "D.nb6", dir / "D.nb6"},
      {"spaces stay part of the name", dir / "prog", kFalse, dir / " E.nb6 ", dir / " E.nb6 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetProgramFolderForTesting(c.programFolder);
    GSub_SaveFile(BytesOf("abc"), c.nameGiven, c.flag);
    // The file is looked up on disk at landsAt before it is read back through the service. A save
    // and a read that agreed on the same wrong folder would pass the second check but not this
    // one.
    EXPECT_EQ(ReadText(c.landsAt), "abc");
    EXPECT_EQ(GFnc_ReadFile(c.nameGiven, c.flag), BytesOf("abc"));
  }
}

// What GSub_SaveFile does to each kind of thing at its path. After every
// case the folder holds no temporary.
TEST_F(FileServices, SaveReplacesARegularFileAtomicallyAndNothingElse) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits and FIFOs are POSIX; common_win32_test.cpp has the Windows cases";
#else
  // POSIX has no call that only reads the umask, so it is set to 0 and put back at once. A file
  // created between the two calls would get unmasked permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> before;  // sets up the target
    bool written;
    std::string reason;  // the reason in the failure's description
  };
  const Case cases[] = {
      {"no file yet", [](const std::string&) {}, true, ""},
      {"longer file leaves no tail", [](const std::string& p) { WriteText(p, std::string(1000, 'x')); }, true, ""},
      {"owner-only file keeps its mode",
       [](const std::string& p) {
         WriteText(p, "old");
         // Mode 0600 differs from what a new file gets under a usual umask: with 022 that is 0666
         // & ~022 = 0644. A replacement that took the default mode would therefore show.
         fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
       },
       true, ""},
      {"read-only file is refused, also for root",
       [](const std::string& p) {
         WriteText(p, "old");
         test::MakeReadOnly(p);
       },
       false, "読み取り専用のファイルです。"},
      {"folder is never replaced", [](const std::string& p) { fs::create_directory(p); }, false, "フォルダーです。"},
      {"FIFO is never replaced", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false,
       "通常のファイルではありません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case lets the listing at the end demand exactly one name, whatever
    // the case before left behind.
    TempDir here;
    const std::string target = here / "DATA.000";
    c.before(target);
    struct stat oldState {};
    // For the case with no file yet, lstat fails and existed stays false, which selects the
    // default mode as the expected one further down.
    const bool existed = ::lstat(target.c_str(), &oldState) == 0;
    // Only a regular file is read. Opening a FIFO for reading would block until some writer opened
    // it, and a folder has no content to read.
    const std::string oldContent = fs::is_regular_file(target) ? ReadText(target).value() : "";
    // At 100 bytes the new content is shorter than the 1000-byte old file, so overwriting in place
    // without truncating would leave 900 old bytes and fail the comparison.
    const ByteArray data(100, 0x42);
    if (c.written) {
      GSub_SaveFile(data, target, kFalse);
      EXPECT_EQ(ReadBytes(target), data);
      struct stat st {};
      ::stat(target.c_str(), &st);
      // A new file gets the user's default mode; a replaced one keeps its own.
      EXPECT_EQ(st.st_mode & 07777, existed ? oldState.st_mode & 07777 : 0666 & ~mask);
    } else {
      const Failure failure = FailureOf([&] { GSub_SaveFile(data, target, kFalse); });
      EXPECT_EQ(failure.kind(), FailureKind::FileError);
      EXPECT_EQ(failure.procName(), "GSub_SaveFile");
      EXPECT_EQ(failure.description(), "「" + target + "」に書き込めません。" + c.reason);
      struct stat st {};
      ::lstat(target.c_str(), &st);
      // The whole st_mode is compared, type bits included, so a folder or FIFO turned into a
      // regular file is noticed as well as changed permissions.
      EXPECT_EQ(st.st_mode, oldState.st_mode);
      if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(ReadText(target), oldContent);
      }
    }
    // A temporary left beside the target would appear here as a second name, after a refusal as
    // much as after a success.
    EXPECT_EQ(Listing(here.path().string()), std::vector<std::string>{"DATA.000"});
  }
#endif
}

TEST_F(FileServices, SaveNeitherFollowsNorReplacesALink) {
  ZORVIK_NEEDS_SYMLINKS(dir.path());
  WriteText(dir / "real.bin", "old");
  // Both targets are relative, so they resolve against the folder holding the link, not the
  // working directory.
  fs::create_symlink("real.bin", dir / "link.bin");
  fs::create_symlink("nowhere.bin", dir / "dangling.bin");
  for (const char* link : {"link.bin", "dangling.bin"}) {
    SCOPED_TRACE(link);
    const Failure failure = FailureOf([&] { GSub_SaveFile(BytesOf("new"), dir / link, kFalse); });
    EXPECT_EQ(failure.description(), "「" + (dir / link) + "」に書き込めません。シンボリック リンクです。");
    EXPECT_TRUE(fs::is_symlink(dir / link));
  }
  // The old text shows that nothing was written through link.bin, and the listing below has no
  // nowhere.bin, so the dangling link was not followed to create its target either.
  EXPECT_EQ(ReadText(dir / "real.bin"), "old");
  EXPECT_EQ(Listing(dir.path().string()), (std::vector<std::string>{"dangling.bin", "link.bin", "real.bin"}));
}

TEST_F(FileServices, SaveIntoAMissingFolderFails) {
  const Failure failure = FailureOf([&] { GSub_SaveFile(BytesOf("x"), dir / "none/DATA.000", kFalse); });
  EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
  // The failure names the path the caller gave, not that of a temporary.
  EXPECT_EQ(failure.path(), dir / "none/DATA.000");
}

TEST_F(FileServices, WithoutReplaceAnExistingFileIsRefused) {
  WriteText(dir / "a.nb6", "old");
  // The third argument forbids replacing. The same call on the unused name b.nb6 below succeeds,
  // so it is the existing file that causes the refusal.
  EXPECT_EQ(FailureOf([&] { fileio::WriteFileAtomic(dir / "a.nb6", BytesOf("new"), false, "build"); }).code(),
            std::errc::file_exists);
  EXPECT_EQ(ReadText(dir / "a.nb6"), "old");
  fileio::WriteFileAtomic(dir / "b.nb6", BytesOf("new"), false, "build");
  EXPECT_EQ(ReadText(dir / "b.nb6"), "new");
  EXPECT_EQ(Listing(dir.path().string()), (std::vector<std::string>{"a.nb6", "b.nb6"}));
}

// A disk that fills up during the write: the old file and its folder stay as
// they were.
TEST_F(FileServices, AFullDiskLeavesTheOldFile) {
  const std::string mountPoint = dir / "small";
  test::SmallFileSystem small(mountPoint);
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string target = mountPoint + "/DATA.nb6";
  WriteText(target, "old archive");
  // 200 << 10 is 204800 bytes, more than the small file system holds, so the space runs out while
  // the new content is being written, before it could take the old file's place.
  const Failure failure = FailureOf([&] { GSub_SaveFile(ByteArray(200 << 10, 0x11), target, kFalse); });
  EXPECT_EQ(failure.code(), std::errc::no_space_on_device);
  EXPECT_EQ(failure.description(), "「" + target + "」に書き込めません。ディスクの空き容量が不足しています。");
  EXPECT_EQ(ReadText(target), "old archive");
  // The partly written temporary must be gone too; otherwise it would go on using up the full
  // disk.
  EXPECT_EQ(Listing(mountPoint), std::vector<std::string>{"DATA.nb6"});
}

// The free space of the file system a folder is on, or will be on once it is
// made; the tests' lower figure never raises the system's.
// A batch puts all its files in place or none: dropped uncommitted it
// leaves no temporary, and a rename that fails half way puts back what was
// renamed before it (the old file where there was one; on Windows, which has
// no call that swaps two names, a replaced file stays replaced).
TEST_F(FileServices, ABatchPutsEveryFileInPlaceOrNone) {
  const std::string a = dir / "a", b = dir / "b", c = dir / "c";
  // Content is written in full before the file is moved into the batch, so only the renames remain
  // for Commit.
  auto stage = [](fileio::FileBatch& batch, const std::string& path, const std::string& content) {
    fileio::AtomicFile file(path, true, "GSub_SaveFile");
    file.Write(BytesOf(content));
    batch.Add(std::move(file));
  };
  const struct {
    const char* name;
    std::function<void()> beforeCommit;  // null: the batch is dropped uncommitted
    bool commits;
  } cases[] = {
      {"committed", [] {}, true},
      {"dropped", nullptr, false},
      {"a rename fails", [&] { fs::create_directory(platform::ToPath(c)); }, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one folder, so it is emptied first. Only b gets an old file, which gives the
    // batch both a replacement and two new names.
    for (const std::string& name : Listing(dir.path().string())) fs::remove_all(dir.path() / name);
    WriteText(b, "old b");
    {
      // The inner block ends the batch's life before the folder is looked at, since dropping it is
      // what removes the temporaries.
      fileio::FileBatch batch;
      stage(batch, a, "new a");
      stage(batch, b, "new b");
      stage(batch, c, "new c");
      if (k.beforeCommit) {
        k.beforeCommit();
        if (k.commits) {
          batch.Commit();
        } else {
          const Failure failure = FailureOf([&] { batch.Commit(); });
          EXPECT_EQ(failure.path(), c);
        }
      }
    }
    if (k.commits) {
      EXPECT_EQ(Listing(dir.path().string()), (std::vector<std::string>{"a", "b", "c"}));
      EXPECT_EQ(ReadText(a), "new a");
      EXPECT_EQ(ReadText(b), "new b");
      EXPECT_EQ(ReadText(c), "new c");
      continue;
    }
    // True only for the case with the failed rename. There c is the folder made by beforeCommit,
    // so it stays in the listing, while a, which had no old file, must have vanished again.
    const bool folderInTheWay = fs::is_directory(platform::ToPath(c));
    // Windows cannot exchange names: b's old file was renamed over, the
    // batch fails as mixed and leaves its journal, and the next run in the
    // folder finishes what can be finished.
    { const fileio::FolderLock next = fileio::FolderLock::Take(dir.path().string(), "GSub_SaveFile"); }
    EXPECT_EQ(Listing(dir.path().string()), folderInTheWay ? (std::vector<std::string>{"b", "c"})
                                                           : (std::vector<std::string>{"b"}));
#ifdef _WIN32
    if (folderInTheWay) continue;
#endif
    EXPECT_EQ(ReadText(b), "old b");
  }
}

// The old files a batch replaces are put on disk together, once for each
// folder, before any rename (past the first few, each flushed alone): files
// in several folders, replaced and new ones mixed, all land whole.
TEST_F(FileServices, ABatchReplacesOldFilesInSeveralFolders) {
  const std::vector<std::string> folders = {dir / "x", dir / "y"};
  for (const std::string& folder : folders) fs::create_directory(platform::ToPath(folder));
  // Files 0 to 8 have an old version and 9 to 11 are new. Even numbers go to x and odd ones to y,
  // so x gets five old and one new, y four old and two new.
  constexpr int kFiles = 12, kOld = 9;
  std::vector<std::string> names, paths;
  for (int i = 0; i < kFiles; ++i) {
    // Two digits make name order equal number order, so the lists built below can be compared with
    // the listing directly. Unpadded, "10" would come before "2".
    names.push_back((i < 10 ? "0" : "") + std::to_string(i));
    paths.push_back(folders[i % 2] + "/" + names.back());
    if (i < kOld) WriteText(paths.back(), "old");
  }
  {
    fileio::FileBatch batch;
    for (int i = 0; i < kFiles; ++i) {
      fileio::AtomicFile file(paths[i], true, "GSub_SaveFile");
      // The span views the string's own bytes without copying them. The names vector is complete
      // by now, so no reallocation can move them.
      file.Write(ByteSpan(reinterpret_cast<const std::uint8_t*>(names[i].data()), names[i].size()));
      batch.Add(std::move(file));
    }
    batch.Commit();
  }
  std::vector<std::string> inFolder[2];
  for (int i = 0; i < kFiles; ++i) {
    // Each file holds its own name, so two files put in each other's place would be caught.
    EXPECT_EQ(ReadText(paths[i]), names[i]);
    inFolder[i % 2].push_back(names[i]);
  }
  EXPECT_EQ(Listing(folders[0]), inFolder[0]);
  EXPECT_EQ(Listing(folders[1]), inFolder[1]);
}

TEST(FreeSpace, MeasuredAtTheNearestFolderThatExists) {
  test::TempDir dir;
  const std::string mountPoint = dir / "small";
  test::SmallFileSystem small(mountPoint);
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  for (const std::string& folder : {mountPoint, mountPoint + "/not/yet", mountPoint + "/not/yet/"}) {
    SCOPED_TRACE(folder);
    // The second and third paths do not exist, so the figure has to come from the mount point
    // above them: 64 << 10 = 65536 bytes while the file system is still empty.
    EXPECT_EQ(fileio::FreeBytes(folder), std::optional<std::uint64_t>(64 << 10));
  }
  test::WriteBytes(mountPoint + "/half", ByteArray(32 << 10, 1));
  EXPECT_EQ(fileio::FreeBytes(mountPoint + "/x"), std::optional<std::uint64_t>(32 << 10));
  // After the 32 KiB file, 32768 bytes are free. Needing 32769 is a shortfall that reports the
  // free figure; needing exactly 32768 still fits and gives none.
  EXPECT_EQ(fileio::FindShortfall(mountPoint, (32 << 10) + 1)->free, 32u << 10);
  EXPECT_FALSE(fileio::FindShortfall(mountPoint, 32 << 10));

  // The limit acts as a cap: the smaller of 1000 and 32768 is reported. With 1 << 40 the real
  // 32768 is the smaller and comes through unchanged.
  fileio::SetFreeBytesLimitForTesting(1000);
  EXPECT_EQ(fileio::FreeBytes(mountPoint), std::optional<std::uint64_t>(1000));
  fileio::SetFreeBytesLimitForTesting(std::uint64_t{1} << 40);
  EXPECT_EQ(fileio::FreeBytes(mountPoint), std::optional<std::uint64_t>(32 << 10));
  // The limit is not tied to this test's objects, so it has to be lifted here or later tests in
  // the process would measure 1 << 40 at most.
  fileio::SetFreeBytesLimitForTesting(std::nullopt);
}

TEST(FileErrors, ReasonsAreJapaneseWithTheSystemsTextAsFallback) {
  const struct {
    int error;
    std::string reason;
  } cases[] = {
      {ENOENT, "ファイルまたはフォルダーが見つかりません。"},
      {EACCES, "アクセスが拒否されました。"},
      {ENOSPC, "ディスクの空き容量が不足しています。"},
      {EROFS, "読み取り専用のファイル システムです。"},
      {EXDEV, std::generic_category().message(EXDEV)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // EXDEV has no Japanese text, so the expected reason is taken from the system's own message
    // for it.
    EXPECT_EQ(fileio::ReasonText({c.error, std::generic_category()}), c.reason);
    EXPECT_EQ(fileio::FileErrorDescription(fileio::kActionRead, "/d/データ.nb6", {c.error, std::generic_category()}),
              "「/d/データ.nb6」を読み込めません。" + c.reason);
  }
}

TEST(FileSystemObjectTest, ExistenceTests) {
  TempDir dir;
  WriteText(dir / "file", "x");
  fs::create_directory(dir / "folder");
  const FileSystemObject fso;
  struct Case {
    std::string path;
    bool file;
    bool folder;
  };
  // The path ending in a NUL byte must not be found. Handed on as a C string it would be cut to
  // the existing "file", so the name has to be judged by its full length.
  std::vector<Case> cases = {
      {dir / "file", true, false},     {dir / "folder", false, true},
      {dir / "missing", false, false}, {"", false, false},
      {dir / "file" + std::string(1, '\0'), false, false},
  };
  // A link to a file counts as the file, where links can be made (not under Wine).
  if (test::CanMakeSymlinks(dir.path())) {
    fs::create_symlink("file", dir / "link");
    cases.push_back({dir / "link", true, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fso.FileExists(c.path), c.file);
    EXPECT_EQ(fso.FolderExists(c.path), c.folder);
  }
}

TEST(FileSystemObjectTest, CreateFolderMakesOneNewLevel) {
  TempDir dir;
  WriteText(dir / "file", "x");
  const FileSystemObject fso;
  // CreateFolder sets no name of its own: its failures carry whatever procedure the global names,
  // here set by hand as a caller would.
  GStr_ProcName = "Sub_PutDecodeData";
  fso.CreateFolder(dir / "new");
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  // Three ways to fail: the folder exists already, a file has the name, and the parent "a" is
  // missing, since only one level is made.
  for (const std::string& path : {dir / "new", dir / "file", dir / "a/b"}) {
    SCOPED_TRACE(path);
    const Failure failure = FailureOf([&] { fso.CreateFolder(path); });
    EXPECT_EQ(failure.procName(), "Sub_PutDecodeData");
    // rfind with position 0 can only match at the start, so this checks the prefix and leaves the
    // reason after it open, as it differs between the three paths.
    EXPECT_EQ(failure.description().rfind("「" + path + "」というフォルダーを作成できません。", 0), 0u);
  }
}

TEST(FileSystemObjectTest, TextWriterRefusesEarlyAndReplacesOnlyOnClose) {
  TempDir dir;
  const FileSystemObject fso;
  const std::string index = dir / "DATA.ls11";
  WriteText(index, "old\r\n");
  {
    // This writer goes out of scope without Close, which must discard its lines and its temporary
    // and leave the old index alone.
    TextWriter writer = fso.CreateTextFile(index);
    writer.WriteLine("DATA.nb6");
    writer.WriteLine("");
    EXPECT_EQ(ReadText(index), "old\r\n");  // not closed: still the old file
  }
  EXPECT_EQ(ReadText(index), "old\r\n");
  EXPECT_EQ(Listing(dir.path().string()), std::vector<std::string>{"DATA.ls11"});

  TextWriter writer = fso.CreateTextFile(index);
  writer.WriteLine("DATA.nb6");
  writer.WriteLine("");
  writer.Close();
  // Every WriteLine adds CR LF, the empty one too, hence the two line ends in a row.
  EXPECT_EQ(ReadText(index), "DATA.nb6\r\n\r\n");

  test::MakeReadOnly(index);
  // The refusal comes when the writer is created, before a caller has produced any lines that
  // would be lost at Close.
  EXPECT_THROW(fso.CreateTextFile(index), Failure);
}

TEST(FileSystemObjectTest, ReadingPastTheLastLineFails) {
  TempDir dir;
  // The last line has no line end. It must still be returned whole, and the end reported only
  // after it has been read.
  WriteText(dir / "i.ls11", "A\r\nB");
  GStr_ProcName = "Fnc_ReadDecodeData";
  // The FileSystemObject is a temporary that is gone after this statement, so the stream has to
  // work without it.
  TextStream stream = FileSystemObject().OpenTextFile(dir / "i.ls11");
  EXPECT_EQ(stream.ReadLine(), "A");
  EXPECT_FALSE(stream.AtEndOfStream());
  EXPECT_EQ(stream.ReadLine(), "B");
  EXPECT_TRUE(stream.AtEndOfStream());
  const Failure failure = FailureOf([&] { stream.ReadLine(); });
  EXPECT_EQ(failure.procName(), "Fnc_ReadDecodeData");
  EXPECT_EQ(failure.description(),
            "「" + (dir / "i.ls11") + "」を読み込めません。ファイルの終わりを越えて読み込もうとしました。");
}

}  // namespace
}  // namespace zorvik
