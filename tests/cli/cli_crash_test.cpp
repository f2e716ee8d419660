// Runs cut off or failed at an exact system call (strace's fault injection),
// each followed by the next run in the same folder: the folder is then the
// old extraction or the new one, with no temporary file and no journal left.
// Beside that: one run per folder, a replaced file's mode and owner, and
// the checks that fail closed.

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace zorvik::clitest {
namespace {

#ifdef __linux__

using Files = std::map<std::string, std::string>;

// Runs under strace leave leak checking out: LeakSanitizer cannot work
// under ptrace.
constexpr char kUntraced[] = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";

bool HaveStrace() { return RunShell(fs::current_path(), "strace -V >/dev/null 2>&1").status == 0; }

// Five members and the index file: the old extraction and the new one of an
// archive of the same name.
struct Extractions {
  TempDir dir;
  Files oldFiles, newFiles;
  Extractions() {
    std::vector<std::string> olds, news;
    for (int i = 0; i < 5; ++i) {
      olds.push_back("old " + std::to_string(i));
      news.push_back("new member " + std::to_string(i));
    }
    fs::create_directories(dir.path() / "old");
    fs::create_directories(dir.path() / "new");
    WriteText(dir.path() / "old/DATA.nb6", EncodeArchive(olds));
    WriteText(dir.path() / "new/DATA.nb6", EncodeArchive(news));
    std::string index = "DATA.nb6\r\n";
    for (int i = 0; i < 5; ++i) {
      const std::string name = "DATA.00" + std::to_string(i);
      oldFiles[name] = olds[i];
      newFiles[name] = news[i];
      index += name + "\r\n";
    }
    oldFiles["DATA.ls11"] = newFiles["DATA.ls11"] = index;
  }
  fs::path path() const { return dir.path(); }
  // x/ holds the old extraction again.
  void Reset() const {
    fs::remove_all(path() / "x");
    const RunResult r = RunCli(path(), {"extract", "old/DATA.nb6", "-o", "x"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The command under strace: extra is strace's own options.
  RunResult Traced(const std::string& extra, const std::string& command) const {
    return RunShell(path(), std::string(kUntraced) + "strace -f -o /dev/null " + extra + " zorvik-cli " + command);
  }
};

// What a folder holds: old and new members, temporaries, a journal.
std::string Describe(const Files& tree, const Extractions& e) {
  int olds = 0, news = 0, temps = 0, journal = 0;
  for (const auto& [name, content] : tree) {
    if (name.starts_with(".~zorvik.journal")) ++journal;
    else if (name.starts_with(".~")) ++temps;
    else if (e.oldFiles.count(name) && e.oldFiles.at(name) == content && name != "DATA.ls11") ++olds;
    else if (e.newFiles.count(name) && e.newFiles.at(name) == content && name != "DATA.ls11") ++news;
  }
  std::ostringstream out;
  out << olds << " old/" << news << " new members, " << temps << " temporaries" << (journal ? ", a journal" : "");
  return out.str();
}

Files TreeOrEmpty(const fs::path& folder) { return fs::exists(folder) ? Tree(folder) : Files{}; }

// How often a run makes a system call.
int CallsOf(const Extractions& e, const std::string& syscall, const std::string& command) {
  const fs::path log = e.path() / "calls.log";
  const RunResult r = RunShell(e.path(), std::string(kUntraced) + "strace -f -qq -o " + log.string() + " -e trace=" + syscall + " zorvik-cli " + command);
  EXPECT_EQ(r.status, 0) << r.err;
  int calls = 0;
  std::istringstream lines(ReadText(log).value_or(""));
  for (std::string line; std::getline(lines, line);)
    if (line.find(syscall + "(") != std::string::npos) ++calls;
  fs::remove(log);
  return calls;
}

// kill -9 at every rename, unlink and flush of extract -f over an old
// extraction and of an extraction into a new folder. The next run in the
// folder (an extract that refuses to replace, or the same extraction again)
// finds the folder old or new, and without a temporary file.
TEST(CliCrash, AKillAtAnySystemCallLeavesTheFolderOldOrNew) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed (scripts/install-deps)";
  Extractions e;
  std::ostringstream table;
  const char* syscalls[] = {"renameat2", "rename", "unlink", "fsync", "syncfs"};
  for (const bool overOld : {true, false}) {
    const std::string command = overOld ? "extract -f new/DATA.nb6 -o x" : "extract new/DATA.nb6 -o x";
    for (const char* syscall : syscalls) {
      if (overOld) e.Reset();
      else fs::remove_all(e.path() / "x");
      const int calls = CallsOf(e, syscall, command);
      // New files are put on disk (one syncfs) before their journal, so that
      // a crash of the machine, which no kill shows, cannot leave a new
      // folder's files named in place without their bytes either.
      if (!overOld && std::string(syscall) == "syncfs") {
        EXPECT_EQ(calls, 1) << "the new files' one wait";
      }
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(overOld ? "over an old extraction, " : "into a new folder, ") + syscall + " #" +
                     std::to_string(n));
        if (overOld) e.Reset();
        else fs::remove_all(e.path() / "x");
        const RunResult killed = e.Traced("-e trace=" + std::string(syscall) + " -e inject=" + syscall +
                                              ":signal=KILL:when=" + std::to_string(n),
                                          command);
        EXPECT_NE(killed.status, 0);
        const std::string left = Describe(TreeOrEmpty(e.path() / "x"), e);
        // The next run: over an old extraction, one that may replace nothing
        // (it refuses, having put the folder right); into a new folder, the
        // same extraction, which must not find a partial folder in its way.
        const RunResult next = overOld ? RunCli(e.path(), {"extract", "old/DATA.nb6", "-o", "x"})
                                       : RunCli(e.path(), {"extract", "new/DATA.nb6", "-o", "x"});
        const Files after = TreeOrEmpty(e.path() / "x");
        if (overOld) {
          EXPECT_TRUE(after == e.oldFiles || after == e.newFiles) << Describe(after, e);
          EXPECT_EQ(next.status, 1);
        } else {
          EXPECT_EQ(after, e.newFiles) << Describe(after, e) << "\n" << next.err;
        }
        std::string said = next.err.substr(0, next.err.find('\n'));
        if (said.find("cut off") == std::string::npos) said = "(nothing to put right)";
        table << (overOld ? "-f over old  " : "new folder   ") << syscall << " #" << n << ": left " << left
              << "; next run: " << said << "; then " << (after == e.oldFiles ? "old" : "new") << "\n";
      }
    }
  }
  std::cout << table.str();
}

// A rename that fails part way is put back by the run itself; where it
// cannot be (no exchange of names, so old files renamed over are gone), the
// message says the folder is mixed, and the next run finishes it. An old
// copy that cannot be removed is reported, and the next run removes it.
TEST(CliCrash, AFailedRenameOrRemovalIsUndoneOrReported) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed (scripts/install-deps)";
  Extractions e;
  const std::string command = "extract -f new/DATA.nb6 -o x";
  const struct {
    const char* name;
    std::string inject;
    std::string errHas;
    bool oldAfterFailure;
    bool mixed;  // neither old nor new until the next run
  } cases[] = {
      {"the third exchange fails", "-e trace=renameat2 -e inject=renameat2:error=EIO:when=3",
       "x/DATA.002: Input/output error", true, false},
      {"no exchange, the third rename fails",
       "-e trace=renameat2,rename -e inject=renameat2:error=EINVAL -e inject=rename:error=EIO:when=3",
       "x/DATA.002: a rename failed part way (Input/output error) and could not be undone; the folder now holds old "
       "and new files: run the same command again to finish it",
       false, true},
      {"an old copy is not removed", "-e trace=unlink -e inject=unlink:error=EIO:when=2",
       "the old copy of a replaced file could not be removed (Input/output error); the new files are in place, and "
       "the next run in this folder removes it",
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e.Reset();
    const RunResult r = e.Traced(c.inject, command);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    const Files after = Tree(e.path() / "x");
    if (c.oldAfterFailure) {
      EXPECT_EQ(after, e.oldFiles) << Describe(after, e);
    }
    if (c.mixed) {
      EXPECT_TRUE(after != e.oldFiles && after != e.newFiles) << Describe(after, e);
    }
    const RunResult next = RunCli(e.path(), {"extract", "old/DATA.nb6", "-o", "x"});
    const Files settled = Tree(e.path() / "x");
    EXPECT_TRUE(settled == (c.oldAfterFailure ? e.oldFiles : e.newFiles)) << Describe(settled, e);
    if (!c.oldAfterFailure) {
      EXPECT_TRUE(next.err.starts_with("zorvik-cli: x: finished the renames of a run that was cut off (6 files)"))
          << next.err;
    }
  }
}

// Temporaries of a run that died, of an extraction and of a rebuilt
// archive, are removed by the next run in their folder, with one line.
TEST(CliCrash, TemporariesOfADeadRunAreRemovedByTheNext) {
  Extractions e;
  e.Reset();
  WriteText(e.path() / "x/.~DATA.003.0123abcd", "half a member");
  WriteText(e.path() / "x/.~DATA.nb6.89abcdef", "half an archive");
  WriteText(e.path() / "x/.~notours", "kept");  // not a temporary's name
  const RunResult r = RunCli(e.path(), {"build", "x/DATA.ls11", "-o", "x/DATA.nb6"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "zorvik-cli: x: removed 2 temporary files left by a run that was cut off\n");
  Files expected = e.oldFiles;
  expected[".~notours"] = "kept";
  expected["DATA.nb6"] = ReadText(e.path() / "old/DATA.nb6").value();
  EXPECT_EQ(Tree(e.path() / "x"), expected);
}

// One run per folder: while another process holds it, a run waits a moment
// and refuses, writing nothing; once it is free the run goes on. Two real
// runs into one folder end with the folder all one run's.
TEST(CliCrash, OneRunPerFolder) {
  Extractions e;
  e.Reset();
  {
    const int fd = ::open((e.path() / "x").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const RunResult refused = RunCli(e.path(), {"extract", "-f", "new/DATA.nb6", "-o", "x"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "zorvik-cli: x: another run is writing into this folder; try again once it has finished\n");
    EXPECT_EQ(Tree(e.path() / "x"), e.oldFiles);
    ::close(fd);
  }
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed (scripts/install-deps)";
  // The first run's renames are slowed to a second each; the second run
  // starts once the first has written its journal.
  const RunResult both = RunShell(
      e.path(),
      std::string(kUntraced) +
          "strace -f -o /dev/null -e trace=renameat2 -e inject=renameat2:delay_enter=1000000 zorvik-cli extract -f "
      "new/DATA.nb6 -o x 2>first.err & "
      "i=0; while [ ! -e x/.~zorvik.journal ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
      "zorvik-cli extract -f old/DATA.nb6 -o x 2>second.err; echo \"second $?\"; wait $!; echo \"first $?\"");
  EXPECT_NE(both.out.find("first 0"), std::string::npos) << both.out;
  const std::string second = ReadText(e.path() / "second.err").value_or("");
  const bool refused = both.out.find("second 1") != std::string::npos;
  if (refused) {
    EXPECT_EQ(second, "zorvik-cli: x: another run is writing into this folder; try again once it has finished\n");
  } else {
    EXPECT_NE(both.out.find("second 0"), std::string::npos) << both.out << second;
  }
  // The later run's files, whole.
  EXPECT_EQ(Tree(e.path() / "x"), refused ? e.newFiles : e.oldFiles);
}

// A replaced file keeps its mode, and (as root) its owner and group, on
// every road that replaces one: extract -f, build -f, replace.
TEST(CliReplacedFiles, KeepTheirModeAndOwner) {
  Extractions e;
  e.Reset();
  const bool root = ::geteuid() == 0;
  const auto give = [&](const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), 1234, 4321), 0);
    }
  };
  const auto check = [&](const fs::path& path, mode_t mode) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
    if (root) {
      EXPECT_EQ(st.st_uid, 1234u) << path;
      EXPECT_EQ(st.st_gid, 4321u) << path;
    }
  };
  give(e.path() / "x/DATA.000", 0600);
  give(e.path() / "x/DATA.001", 0755);
  give(e.path() / "x/DATA.ls11", 0664);
  ASSERT_EQ(RunCli(e.path(), {"extract", "-f", "new/DATA.nb6", "-o", "x"}).status, 0);
  EXPECT_EQ(Tree(e.path() / "x"), e.newFiles);
  check(e.path() / "x/DATA.000", 0600);
  check(e.path() / "x/DATA.001", 0755);
  check(e.path() / "x/DATA.ls11", 0664);

  WriteText(e.path() / "member", "a new member");
  give(e.path() / "old/DATA.nb6", 0640);
  ASSERT_EQ(RunCli(e.path(), {"replace", "old/DATA.nb6", "0", "member"}).status, 0);
  check(e.path() / "old/DATA.nb6", 0640);
  give(e.path() / "new/DATA.nb6", 0600);
  ASSERT_EQ(RunCli(e.path(), {"build", "-f", "x/DATA.ls11", "-o", "new/DATA.nb6"}).status, 0);
  check(e.path() / "new/DATA.nb6", 0600);
}

// The checks that cannot be made stop the run with their reason: a free
// space that cannot be read. A member file that reports no size is read to
// its end.
TEST(CliCrash, WhatCannotBeCheckedStopsTheRun) {
  Extractions e;
  e.Reset();
  if (HaveStrace()) {
    const RunResult r = e.Traced("-e trace=statfs -e inject=statfs:error=EIO", "extract -f new/DATA.nb6 -o x");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorvik-cli: x: cannot tell the free space (Input/output error)\n");
    EXPECT_EQ(Tree(e.path() / "x"), e.oldFiles);
  }
  WriteText(e.path() / "proc.ls11", "P.nb6\r\n../../../../../../../../proc/self/status\r\n");
  const RunResult built = RunCli(e.path(), {"build", "proc.ls11"});
  ASSERT_EQ(built.status, 0) << built.err;
  const RunResult cat = RunCli(e.path(), {"cat", "P.nb6", "0"});
  EXPECT_TRUE(cat.out.starts_with("Name:")) << cat.out;
}

#endif  // __linux__

}  // namespace
}  // namespace zorvik::clitest
