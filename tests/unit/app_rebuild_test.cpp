// Encode mode through the run entry, and extract -> rebuild -> extract.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "app_fixture.h"

namespace zorvik {
namespace {

using namespace zorvik::test;

// The question before an archive in the program's folder is replaced.
const Shown kAskReplace{"DATA.nb6は既に存在します。上書きしますか？", 4 + 48, "確認"};

class Rebuild : public RunEntry {
 protected:
  void SetUp() override {
    RunEntry::SetUp();
    fs::create_directory(dir / "games");
    fs::create_directory(dir / "games/DATA");
    WriteText(member(0), "member zero");
    WriteText(member(1), "member one, longer");
  }
  std::string member(int i) const { return dir / ("games/DATA/DATA.00" + std::to_string(i)); }
  std::string index() const { return dir / "games/DATA/DATA.ls11"; }
  ByteArray Expected(std::initializer_list<std::string> contents) const {
    std::vector<ByteArray> members;
    for (const std::string& c : contents) members.push_back(BytesOf(c));
    return Archive(members);
  }
};

TEST_F(Rebuild, TheArchiveGoesIntoTheProgramFolderUnderLine1sName) {
  const struct {
    const char* name;
    std::string indexText;
  } cases[] = {
      {"CR LF", "DATA.nb6\r\nDATA.000\r\nDATA.001\r\n"},
      {"LF", "DATA.nb6\nDATA.000\nDATA.001\n"},
      {"CR", "DATA.nb6\rDATA.000\rDATA.001\r"},
      {"no line end after the last line", "DATA.nb6\r\nDATA.000\r\nDATA.001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(prog() + "/DATA.nb6");
    WriteText(index(), c.indexText);
    EXPECT_EQ(Encode(index()), End::Completed);
    EXPECT_EQ(messages.shown, std::vector<Shown>{kCompleted});
    EXPECT_EQ(GStr_OutFile, "DATA.nb6");
    EXPECT_EQ(ReadBytes(prog() + "/DATA.nb6"), Expected({"member zero", "member one, longer"}));
    EXPECT_EQ(Listing(dir / "games/DATA"), (std::vector<std::string>{"DATA.000", "DATA.001", "DATA.ls11"}));
  }
}

TEST_F(Rebuild, MemberLinesAreRelativeToTheIndexFilesFolder) {
  WriteText(dir / "games/extra.bin", "outside");
  WriteText(member(2), "");  // a zero-length member file
  WriteText(index(), "X.n6p\r\n../extra.bin\r\nDATA.002\r\nDATA.000\r\n");
  EXPECT_EQ(Encode(index()), End::Completed);
  EXPECT_EQ(ReadBytes(prog() + "/X.n6p"), Expected({"outside", "", "member zero"}));

  // A bare index file name: the members are in the current folder.
  fs::current_path(dir / "games/DATA");
  WriteText("BARE.ls11", "BARE.nb6\r\nDATA.001\r\n");
  EXPECT_EQ(Encode("BARE.ls11"), End::Completed);
  EXPECT_EQ(ReadBytes(prog() + "/BARE.nb6"), Expected({"member one, longer"}));
}

// Index files written on Windows by hand: Notepad's "UTF-8 with BOM", and
// member lines with "\\". Both read the same on every platform.
TEST_F(Rebuild, AByteOrderMarkAndBackslashesReadAsTheyDoOnWindows) {
  fs::create_directory(dir / "games/DATA/sub");
  WriteText(dir / "games/DATA/sub/m0", "in a subfolder");
  WriteText(dir / "games/extra.bin", "outside");
  const struct {
    const char* name;
    std::string indexText;
    std::vector<std::string> members;
  } cases[] = {
      {"a byte order mark", "\xEF\xBB\xBF" "DATA.nb6\r\nDATA.000\r\n", {"member zero"}},
      {"backslashes", "DATA.nb6\r\nsub\\m0\r\n..\\extra.bin\r\nsub/m0\r\n",
       {"in a subfolder", "outside", "in a subfolder"}},
      {"both", "\xEF\xBB\xBF" "DATA.nb6\r\nsub\\m0\r\n", {"in a subfolder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(prog() + "/DATA.nb6");
    WriteText(index(), c.indexText);
    EXPECT_EQ(Encode(index()), End::Completed);
    EXPECT_EQ(messages.shown, std::vector<Shown>{kCompleted});
    EXPECT_EQ(GStr_OutFile, "DATA.nb6");
    std::vector<ByteArray> members;
    for (const std::string& m : c.members) members.push_back(BytesOf(m));
    EXPECT_EQ(ReadBytes(prog() + "/DATA.nb6"), Archive(members));
  }
}

// An archive of the same name in the program's folder (the game's own, when
// the program sits beside it) is replaced only when the question is answered
// Yes; No, Escape, closing the box or a box that cannot be shown write
// nothing, and the window stays open. No archive there asks nothing.
TEST_F(Rebuild, ReplacingAnArchiveAsksFirst) {
  const struct {
    const char* name;
    std::int16_t answer;
    bool replaced;
  } cases[] = {
      {"Yes", kAnswerYes, true},
      {"No", kAnswerNo, false},
      {"Escape or closed (Wine's Cancel)", 2, false},
      {"no box shown", 0, false},
  };
  WriteText(index(), "DATA.nb6\r\nDATA.000\r\nDATA.001\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(prog() + "/DATA.nb6", "the game's archive");
    messages.answer = c.answer;
    messages.shown.clear();
    EXPECT_EQ(Encode(index()), c.replaced ? End::Completed : End::Stopped);
    EXPECT_EQ(messages.shown, c.replaced ? (std::vector<Shown>{kAskReplace, kCompleted}) : std::vector<Shown>{kAskReplace});
    if (c.replaced) {
      EXPECT_EQ(ReadBytes(prog() + "/DATA.nb6"), Expected({"member zero", "member one, longer"}));
    } else {
      EXPECT_EQ(ReadText(prog() + "/DATA.nb6"), "the game's archive");
    }
    EXPECT_EQ(Listing(prog()), std::vector<std::string>{"DATA.nb6"});
  }

  // Asked after the index file and its members are read (a missing member
  // still ends the program first) and before anything is encoded; what
  // follows a Yes reports under the procedure it reported under before.
  messages.answer = kAnswerYes;
  messages.shown.clear();
  WriteText(index(), "DATA.nb6\r\nDATA.000\r\nDATA.009\r\n");
  EXPECT_EQ(Encode(index()), End::ProgramEnded);
  EXPECT_EQ(messages.shown, std::vector<Shown>{kNotFound});
  messages.shown.clear();
  WriteText(index(), "DATA.nb6\r\n");
  EXPECT_EQ(Encode(index()), End::ProgramEnded);
  EXPECT_EQ(messages.shown,
            (std::vector<Shown>{kAskReplace, Report("インデックスが有効範囲にありません。", "Fnc_GetDecodeLS11Array")}));

  // A folder of that name is no archive to ask about: the write fails as before.
  fs::remove(prog() + "/DATA.nb6");
  fs::create_directory(prog() + "/DATA.nb6");
  messages.shown.clear();
  WriteText(index(), "DATA.nb6\r\nDATA.000\r\n");
  EXPECT_EQ(Encode(index()), End::ProgramEnded);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].title, "予期せぬエラー");
}

TEST_F(Rebuild, ASecondArchiveOfTheSameNameReplacesTheFirstOnYes) {
  WriteText(index(), "DATA.nb6\r\nDATA.000\r\nDATA.001\r\n");
  ASSERT_EQ(Encode(index()), End::Completed);
  EXPECT_EQ(messages.shown, std::vector<Shown>{kCompleted});
  WriteText(dir / "games/DATA/other.ls11", "DATA.nb6\r\nDATA.001\r\n");
  ASSERT_EQ(Encode(dir / "games/DATA/other.ls11"), End::Completed);
  EXPECT_EQ(messages.shown, (std::vector<Shown>{kAskReplace, kCompleted}));
  EXPECT_EQ(ReadBytes(prog() + "/DATA.nb6"), Expected({"member one, longer"}));
  EXPECT_EQ(Listing(prog()), std::vector<std::string>{"DATA.nb6"});
}

// Each case ends the program with one message; no archive is written.
TEST_F(Rebuild, WhatEndsTheProgramBeforeAnArchiveIsWritten) {
  const struct {
    const char* name;
    std::string indexText;
    Shown shown;
  } cases[] = {
      {"an extra empty last line", "DATA.nb6\r\nDATA.000\r\n\r\n", kNotFound},
      {"a missing member file", "DATA.nb6\r\nDATA.000\r\nDATA.005\r\n", kNotFound},
      {"a member line naming a folder", "DATA.nb6\r\n..\r\n", kNotFound},
      {"an empty index file", "",
       Report("「" + index() + "」を読み込めません。ファイルの終わりを越えて読み込もうとしました。",
              "Fnc_ReadDecodeData")},
      {"only line 1", "DATA.nb6\r\n", Report("インデックスが有効範囲にありません。", "Fnc_GetDecodeLS11Array")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(index(), c.indexText);
    EXPECT_EQ(Encode(index()), End::ProgramEnded);
    EXPECT_EQ(messages.shown, std::vector<Shown>{c.shown});
    EXPECT_EQ(Listing(prog()), std::vector<std::string>{});
  }
}

// A line 1 that would write outside the program folder, or over a program
// in it, stops the run with an input message: nothing is written, and the
// next run goes ahead as usual.
TEST_F(Rebuild, Line1ThatMayNotBeWrittenStopsTheRunAndTheNextOneWorks) {
  const Shown notAName{"インデックスファイルの1行目がファイル名ではありません。", 48, "入力エラー"};
  const Shown aProgram{"インデックスファイルの1行目がプログラムのファイルを指しています。プログラムは上書きできません。", 48,
                       "入力エラー"};
  // The programs beside the window: a copy of this very test program (an
  // ELF file), a Windows one (PE: "MZ" first), and a bare ELF header.
  fs::copy_file("/proc/self/exe", prog() + "/zorvik");
  WriteText(prog() + "/zorvik.exe", std::string("MZ\x90\0\x03", 5));
  WriteText(prog() + "/zorvik-cli", std::string("\x7F" "ELF", 4));
  const std::vector<std::string> before = Listing(prog());
  const ByteArray self = ReadBytes(prog() + "/zorvik").value();
  const struct {
    const char* name;
    std::string line1;
    Shown shown;
  } cases[] = {
      {"line 1 empty", "", notAName},
      {"line 1 with a folder", "../DATA.nb6", notAName},
      {"line 1 a full path", dir / "elsewhere.nb6", notAName},
      {"line 1 is ..", "..", notAName},
      {"the program", "zorvik", aProgram},
      {"a PE program", "zorvik.exe", aProgram},
      {"an ELF header alone", "zorvik-cli", aProgram},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(index(), c.line1 + "\r\nDATA.000\r\n");
    EXPECT_EQ(Encode(index()), End::Stopped);
    EXPECT_EQ(messages.shown, std::vector<Shown>{c.shown});
    EXPECT_EQ(Listing(prog()), before);
    EXPECT_EQ(ReadBytes(prog() + "/zorvik"), self);
    EXPECT_FALSE(fs::exists(dir / "elsewhere.nb6"));
    EXPECT_FALSE(fs::exists(dir / "DATA.nb6"));

    WriteText(index(), "DATA.nb6\r\nDATA.000\r\n");
    EXPECT_EQ(Encode(index()), End::Completed);
    EXPECT_EQ(ReadBytes(prog() + "/DATA.nb6"), Expected({"member zero"}));
    fs::remove(prog() + "/DATA.nb6");
  }

  // A file of a program's name that holds no program is an old archive: it
  // is replaced. So is one too short to hold a header.
  for (const char* old : {"not a program", "M", ""}) {
    WriteText(prog() + "/zorvik", old);
    WriteText(index(), "zorvik\r\nDATA.000\r\n");
    EXPECT_EQ(Encode(index()), End::Completed) << old;
    EXPECT_EQ(ReadBytes(prog() + "/zorvik"), Expected({"member zero"})) << old;
  }
}

#ifndef _WIN32
// A file of line 1's name whose first bytes cannot be read may be a program:
// the run ends with the read's report, nothing is replaced, and once the
// file reads again it is replaced as an old archive.
TEST_F(Rebuild, ATargetWhoseFirstBytesCannotBeReadIsNotReplaced) {
  // Byte 0 of a process's memory is never mapped: reading it fails with
  // EIO, whoever runs the test.
  SetProgramFolderForTesting("/proc/self");
  WriteText(index(), "mem\r\nDATA.000\r\n");
  EXPECT_EQ(Encode(index()), End::ProgramEnded);
  EXPECT_EQ(messages.shown, std::vector<Shown>{Report(
                                "「/proc/self/mem」を読み込めません。" + fileio::ReasonText({EIO, std::generic_category()}),
                                "Fnc_ReadDecodeData")});
  SetProgramFolderForTesting(prog());

  // Without read permission (which binds all but root).
  const std::string target = prog() + "/DATA.nb6";
  WriteText(target, "old archive");
  fs::permissions(target, fs::perms::owner_write);
  WriteText(index(), "DATA.nb6\r\nDATA.000\r\n");
  if (::geteuid() != 0) {
    EXPECT_EQ(Encode(index()), End::ProgramEnded);
    EXPECT_EQ(messages.shown,
              std::vector<Shown>{Report("「" + target + "」を読み込めません。" +
                                            fileio::ReasonText({EACCES, std::generic_category()}),
                                        "Fnc_ReadDecodeData")});
  }
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Encode(index()), End::Completed);
  EXPECT_EQ(ReadBytes(target), Expected({"member zero"}));
}
#endif

// The archive's size is weighed against the free space before it is written.
TEST_F(Rebuild, AnArchiveThatCannotFitIsNotWritten) {
  WriteText(index(), "DATA.nb6\r\nDATA.000\r\n");
  const std::string target = test::Native(prog() + "/DATA.nb6");
  WriteText(target, "old archive");
  // Whole allocation units: the old archive stays while the new one is written.
  const std::uint64_t size = test::Allocated(prog(), Expected({"member zero"}).size());
  fileio::SetFreeBytesLimitForTesting(size - 1);
  EXPECT_EQ(Encode(index()), End::ProgramEnded);
  EXPECT_EQ(messages.shown, (std::vector<Shown>{kAskReplace, Report("「" + target +
                                                                     "」に書き込めません。ディスクの空き容量が不足しています。",
                                                                 "GSub_SaveFile")}));
  EXPECT_EQ(ReadText(target), "old archive");
  EXPECT_EQ(Listing(prog()), std::vector<std::string>{"DATA.nb6"});

  fileio::SetFreeBytesLimitForTesting(size);
  EXPECT_EQ(Encode(index()), End::Completed);
  EXPECT_EQ(ReadBytes(target), Expected({"member zero"}));
}

TEST_F(Rebuild, AnArchiveThatCannotBeReplacedStays) {
  WriteText(index(), "DATA.nb6\r\nDATA.000\r\n");
  const std::string target = test::Native(prog() + "/DATA.nb6");
  WriteText(target, "old archive");
  MakeReadOnly(target);
  EXPECT_EQ(Encode(index()), End::ProgramEnded);
  EXPECT_EQ(messages.shown,
            (std::vector<Shown>{kAskReplace, Report("「" + target + "」に書き込めません。読み取り専用のファイルです。",
                                                    "GSub_SaveFile")}));
  EXPECT_EQ(ReadText(target), "old archive");
  EXPECT_EQ(Listing(prog()), std::vector<std::string>{"DATA.nb6"});
}

TEST_F(Rebuild, AFullProgramFolderKeepsTheOldArchive) {
  SmallFileSystem small(prog());
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // 80 KiB of varied bytes code to more than the 64 KiB there is room for.
  ByteArray big(80 << 10);
  std::mt19937 rng(7);
  for (std::uint8_t& b : big) b = static_cast<std::uint8_t>(rng());
  WriteBytes(member(0), big);
  WriteText(index(), "DATA.nb6\r\nDATA.000\r\n");
  const std::string target = test::Native(prog() + "/DATA.nb6");
  WriteText(target, "old archive");
  EXPECT_EQ(Encode(index()), End::ProgramEnded);
  EXPECT_EQ(messages.shown, (std::vector<Shown>{kAskReplace, Report("「" + target +
                                                                     "」に書き込めません。ディスクの空き容量が不足しています。",
                                                                 "GSub_SaveFile")}));
  EXPECT_EQ(ReadText(target), "old archive");
  EXPECT_EQ(Listing(prog()), std::vector<std::string>{"DATA.nb6"});
}

// Archives with copies, as other tools write them, come back member for
// member after extraction, rebuilding and a second extraction.
TEST_F(RunEntry, ExtractRebuildExtractKeepsEveryMember) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const GeneratedArchive generated = GenerateArchive(seed, 1 + seed * 3);
    const std::string archive = dir / "SEED.nb6";
    WriteBytes(archive, generated.bytes);
    ASSERT_EQ(Decode(archive), End::Completed);
    for (std::size_t i = 0; i < generated.plain.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "SEED/SEED.%03zu", i);
      ASSERT_EQ(ReadBytes(dir / name), generated.plain[i]) << name;
    }

    ASSERT_EQ(Encode(dir / "SEED/SEED.ls11"), End::Completed);
    fs::remove_all(dir / "SEED");
    ASSERT_EQ(Decode(prog() + "/SEED.nb6"), End::Completed);
    const std::vector<std::string> names = Listing(prog() + "/SEED");
    ASSERT_EQ(names.size(), generated.plain.size() + 1);
    for (std::size_t i = 0; i < generated.plain.size(); ++i)
      EXPECT_EQ(ReadBytes(prog() + "/SEED/" + names[i]), generated.plain[i]) << names[i];
    fs::remove_all(prog() + "/SEED");
  }
}

}  // namespace
}  // namespace zorvik
