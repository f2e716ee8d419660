// Decode mode through the run entry: the extraction output and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "app_fixture.h"
#include "common/file_io_platform.h"
#include "common/free_space.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

using namespace zorvik::test;

// The index file's bytes: the names in the index file's code page (on
// Linux, the names' own bytes).
std::string IndexText(const std::string& line1, const std::string& base, std::size_t count) {
  std::string text = platform::ToIndexText(line1).value() + "\r\n";
  char number[24];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%03zu", i);
    text += platform::ToIndexText(base).value() + "." + number + "\r\n";
  }
  return text;
}

TEST_F(RunEntry, ExtractionFolderAndNamesFollowTheArchivesName) {
  const std::vector<ByteArray> members = {BytesOf("first"), BytesOf(""), BytesOf("third!")};
  const struct {
    const char* name;
    std::string archive;  // relative to the temporary folder, which is current
    std::string typed;
    std::string folder;  // B
    std::string base;    // N
    std::string line1;   // A
  } cases[] = {
      {"plain", "games/DATA.nb6", dir / "games/DATA.nb6", dir / "games/DATA", "DATA", "DATA.nb6"},
      {"only the last extension goes", "games/DATA.old.nb6", dir / "games/DATA.old.nb6", dir / "games/DATA.old",
       "DATA.old", "DATA.old.nb6"},
      {".n6p like .nb6", "games/DATA.n6p", dir / "games/DATA.n6p", dir / "games/DATA", "DATA", "DATA.n6p"},
      {"a dot in a folder name stays", "old.dir/DATA.nb6", dir / "old.dir/DATA.nb6", dir / "old.dir/DATA", "DATA",
       "DATA.nb6"},
      {"a bare name is in the current folder", "DATA.nb6", "DATA.nb6", "DATA", "DATA", "DATA.nb6"},
      {"a relative path", "games/DATA.nb6", "games/DATA.nb6", "games/DATA", "DATA", "DATA.nb6"},
      {"names are the file system's bytes", "games/データ.nb6", dir / "games/データ.nb6", dir / "games/データ",
       "データ", "データ.nb6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : Listing(dir.path().string()))
      if (name != "prog") fs::remove_all(dir.path() / platform::ToPath(name));
    const fs::path archive = platform::ToPath(c.archive);  // the current folder is the temporary folder
    if (archive.has_parent_path()) fs::create_directories(archive.parent_path());
    WriteBytes(c.archive, Archive(members));

    EXPECT_EQ(Decode(c.typed), End::Completed);
    EXPECT_EQ(messages.shown, std::vector<Shown>{kCompleted});
    EXPECT_EQ(GStr_OutFile, c.folder);
    EXPECT_EQ(Listing(c.folder), (std::vector<std::string>{c.base + ".000", c.base + ".001", c.base + ".002",
                                                           c.base + ".ls11"}));
    EXPECT_EQ(ReadText(c.folder + "/" + c.base + ".ls11"), IndexText(c.line1, c.base, 3));
    for (std::size_t i = 0; i < members.size(); ++i)
      EXPECT_EQ(ReadBytes(c.folder + "/" + c.base + ".00" + std::to_string(i)), members[i]);
  }
}

TEST_F(RunEntry, ExtractionOf1001MembersNumbersPast999) {
  WriteBytes(dir / "DATA.nb6", Archive(Members(1001, 3)));
  EXPECT_EQ(Decode(dir / "DATA.nb6"), End::Completed);
  const std::string index = ReadText(dir / "DATA/DATA.ls11").value();
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1002);
  EXPECT_TRUE(index.ends_with("\r\nDATA.999\r\nDATA.1000\r\n"));
  EXPECT_EQ(ReadBytes(dir / "DATA/DATA.1000"), Members(1001, 3)[1000]);
  EXPECT_EQ(Listing(dir / "DATA").size(), 1002u);
}

TEST_F(RunEntry, ExtractingAgainReplacesOnlyWhatItWrites) {
  const std::string archive = dir / "DATA.nb6";
  WriteBytes(archive, Archive(Members(10, 50, 1)));
  ASSERT_EQ(Decode(archive), End::Completed);
  ASSERT_EQ(Decode(archive), End::Completed);  // twice: the same folder
  EXPECT_EQ(Listing(dir / "DATA").size(), 11u);
  EXPECT_EQ(ReadText(dir / "DATA/DATA.ls11"), IndexText("DATA.nb6", "DATA", 10));

  // An index file edited by hand (a member line added) counts as an edited
  // file: asked first, and No keeps it.
  const std::string edited = IndexText("DATA.nb6", "DATA", 10) + "extra.bin\r\n";
  WriteText(dir / "DATA/DATA.ls11", edited);
  messages.answer = kAnswerNo;
  ASSERT_EQ(Decode(archive), End::Stopped);
  EXPECT_EQ(messages.shown, (std::vector<Shown>{{"展開先のファイルのうち1個が変更されています。上書きしますか？", 52, "確認"}}));
  EXPECT_EQ(ReadText(dir / "DATA/DATA.ls11"), edited);
  messages.answer = kAnswerYes;
  messages.shown.clear();

  // A smaller archive of the same name: members 0 to 2 differ and so does
  // the index file, which is asked first; then they are replaced, and 3 to
  // 9 stay.
  WriteBytes(archive, Archive(Members(3, 5, 2)));
  ASSERT_EQ(Decode(archive), End::Completed);
  EXPECT_EQ(messages.shown, (std::vector<Shown>{{"展開先のファイルのうち4個が変更されています。上書きしますか？", 52, "確認"},
                                                 kCompleted}));
  EXPECT_EQ(ReadText(dir / "DATA/DATA.ls11"), IndexText("DATA.nb6", "DATA", 3));
  for (int i = 0; i < 10; ++i) {
    const ByteArray expected = i < 3 ? Members(3, 5, 2)[i] : Members(10, 50, 1)[i];
    EXPECT_EQ(ReadBytes(dir / ("DATA/DATA.00" + std::to_string(i))), expected) << i;
  }
  EXPECT_EQ(Listing(dir / "DATA").size(), 11u);
}

// A run cut off in the folder is put right before the window's extraction
// writes there, and said so: here one rename that had not happened yet is
// undone, and a dead run's temporary is removed.
TEST_F(RunEntry, AnExtractionFirstPutsRightARunThatWasCutOff) {
  const std::string archive = dir / "DATA.nb6";
  WriteBytes(archive, Archive(Members(2, 20)));
  ASSERT_EQ(Decode(archive), End::Completed);
  const std::string folder = dir / "DATA";
  WriteText(folder + "/.~DATA.000.0000000a", "new, not yet renamed");
  WriteText(folder + "/.~DATA.nb6.0000000b", "a dead run's");
  platform::FileId id;
  ASSERT_FALSE(platform::IdOfPath(folder + "/.~DATA.000.0000000a", id));
  ASSERT_FALSE(fileio::detail::WriteJournal(folder + "/", {{true, id, ".~DATA.000.0000000a", "DATA.000"}}));
  ASSERT_EQ(Decode(archive), End::Completed);
  EXPECT_EQ(messages.shown,
            (std::vector<Shown>{{"「" + folder + "」で中断された前回の書き込み（1個のファイル）を元に戻しました。"
                                 "また、中断された処理の一時ファイルを1個削除しました。",
                                 48, "Zorvik"},
                                kCompleted}));
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"DATA.000", "DATA.001", "DATA.ls11"}));
  EXPECT_EQ(ReadBytes(folder + "/DATA.000"), Members(2, 20)[0]);
}

// A broken archive is reported under the codec procedure entered last, and
// nothing at all is written, even when only a late member is broken.
TEST_F(RunEntry, ABrokenArchiveWritesNothing) {
  const ByteArray good = Archive({BytesOf("aaaa"), BytesOf("bbbb"), BytesOf("cccc")});
  ByteArray lateMemberPastTheEnd = good;
  lateMemberPastTheEnd.resize(good.size() - 1);  // member 2's stream runs past the end
  ByteArray lateMemberNoSymbol = good;
  lateMemberNoSymbol[272 + 24 + 3] = 0;  // member 2 stored size 0, decoded size 4
  const struct {
    const char* name;
    ByteArray archive;
    std::string description;
    std::string procName;
  } cases[] = {
      {"shorter than the dictionary", ByteArray(good.begin(), good.begin() + 100), "インデックスが有効範囲にありません。",
       "Sub_SetHeaderDict"},
      {"late member past the end", lateMemberPastTheEnd, "インデックスが有効範囲にありません。", "Fnc_DecodeDictVal"},
      {"late member yields no symbol", lateMemberNoSymbol, "インデックスが有効範囲にありません。", "Fnc_DecodeDictVal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "DATA.nb6", c.archive);
    EXPECT_EQ(Decode(dir / "DATA.nb6"), End::ProgramEnded);
    EXPECT_EQ(messages.shown, std::vector<Shown>{Report(c.description, c.procName)});
    EXPECT_FALSE(fs::exists(dir / "DATA"));
  }
}

// What is in the way of the extraction: the old files stay exactly as they
// were, members written before the refusal included.
TEST_F(RunEntry, AWriteThatIsRefusedEndsTheRunAndKeepsTheOldFiles) {
  const std::string archive = dir / "DATA.nb6";
  const std::string folder = dir / "DATA";
  const std::string oldIndex = IndexText("OLD.nb6", "DATA", 2);
  auto earlierExtraction = [&] {
    fs::create_directory(folder);
    WriteText(folder + "/DATA.000", "old 0");
    WriteText(folder + "/DATA.001", "old 1");
    WriteText(folder + "/DATA.ls11", oldIndex);
  };
  struct Case {
    const char* name;
    std::function<void()> before;
    std::string procName;
    std::string reasonStart;  // the start of the failure's description
    std::vector<std::string> listing;                        // the folder afterwards: no temporary
    std::vector<std::pair<std::string, std::string>> files;  // name, content
  };
  const std::vector<std::string> oldListing = {"DATA.000", "DATA.001", "DATA.ls11"};
  const Case cases[] = {
      {"a file in place of the folder", [&] { WriteText(folder, "x"); }, "Sub_PutDecodeData",
       "「" + folder + "」というフォルダーを作成できません。", {}, {}},
      {"a read-only index file",
       [&] {
         earlierExtraction();
         MakeReadOnly(folder + "/DATA.ls11");
       },
       "Sub_PutDecodeData", "「" + test::Native(folder + "/DATA.ls11") + "」に書き込めません。読み取り専用", oldListing,
       {{"DATA.000", "old 0"}, {"DATA.001", "old 1"}, {"DATA.ls11", oldIndex}}},
      {"a folder in place of the index file",
       [&] {
         fs::create_directory(folder);
         fs::create_directory(folder + "/DATA.ls11");
       },
       "Sub_PutDecodeData", "「" + test::Native(folder + "/DATA.ls11") + "」に書き込めません。フォルダー", {"DATA.ls11"}, {}},
      {"a read-only member file",
       [&] {
         earlierExtraction();
         MakeReadOnly(folder + "/DATA.001");
       },
       "GSub_SaveFile", "「" + test::Native(folder + "/DATA.001") + "」に書き込めません。読み取り専用", oldListing,
       {{"DATA.000", "old 0"}, {"DATA.001", "old 1"}, {"DATA.ls11", oldIndex}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAll(folder);
    c.before();
    WriteBytes(archive, Archive({BytesOf("new 0"), BytesOf("new 1"), BytesOf("new 2")}));
    EXPECT_EQ(Decode(archive), End::ProgramEnded);
    // Old member files that differ are asked about first; Yes goes on.
    const std::size_t asked = c.files.empty() ? 0 : 1;
    ASSERT_EQ(messages.shown.size(), asked + 1);
    if (asked != 0) {
      EXPECT_EQ(messages.shown[0].title, "確認");
    }
    const Shown& report = messages.shown.back();
    EXPECT_EQ(report.title, "予期せぬエラー");
    EXPECT_TRUE(report.text.starts_with("予期せぬエラーが発生しました。\r\n" + c.reasonStart)) << report.text;
    EXPECT_TRUE(report.text.ends_with("\r\n" + c.procName + "\r\n")) << report.text;
    if (fs::is_directory(folder)) {
      EXPECT_EQ(Listing(folder), c.listing);
    }
    for (const auto& [name, content] : c.files) EXPECT_EQ(ReadText(folder + "/" + name), content) << name;
  }
}

// A bomb: three members of 1 MiB each in a few dozen bytes. What the
// extraction would write (the members and the index file) is weighed against
// the free space first; when it does not fit, nothing at all is written.
TEST_F(RunEntry, AnExtractionThatCannotFitWritesNothing) {
  // In whole allocation units: the members, the index file, the journal
  // and the new folder.
  const std::uint64_t needed = 3 * test::Allocated(dir.path().string(), 1u << 20) +
                               test::Allocated(dir.path().string(), std::string("BOMB.nb6\r\nBOMB.000\r\nBOMB.001\r\nBOMB.002\r\n").size()) +
                               2 * test::Allocated(dir.path().string(), 1);
  WriteBytes(dir / "BOMB.nb6", gen::BombArchive(3, 1u << 20));
  ASSERT_LT(fs::file_size(dir / "BOMB.nb6"), 400u);
  const Shown full = Report("「" + dir / "BOMB" + "」に書き込めません。ディスクの空き容量が不足しています。", "Sub_PutDecodeData");

  // A folder from an earlier extraction keeps its files.
  const struct {
    const char* name;
    std::uint64_t free;
    bool folderBefore;
  } cases[] = {{"one byte short, no folder yet", needed - 1, false},
               {"far too little, an old extraction there", 4096, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "BOMB");
    if (c.folderBefore) {
      fs::create_directory(dir / "BOMB");
      WriteText(dir / "BOMB/BOMB.001", "old 1");
    }
    fileio::SetFreeBytesLimitForTesting(c.free);
    EXPECT_EQ(Decode(dir / "BOMB.nb6"), End::ProgramEnded);
    fileio::SetFreeBytesLimitForTesting(std::nullopt);
    EXPECT_EQ(messages.shown, std::vector<Shown>{full});
    if (c.folderBefore) {
      EXPECT_EQ(Listing(dir / "BOMB"), std::vector<std::string>{"BOMB.001"});
      EXPECT_EQ(ReadText(dir / "BOMB/BOMB.001"), "old 1");
    } else {
      EXPECT_FALSE(fs::exists(dir / "BOMB"));
    }
  }

  // The space is weighed before any member is decoded: a bomb is refused
  // without the cost of decoding it, broken or not.
  fs::remove_all(dir / "BOMB");
  const ByteArray copyBeforeTheStart = gen::StreamWriter().Copy(5, 0).Bytes();
  WriteBytes(dir / "BOMB.nb6", gen::LayOut(gen::IdentityDictionary(), {{copyBeforeTheStart, 1u << 20}}));
  fileio::SetFreeBytesLimitForTesting(4096);
  EXPECT_EQ(Decode(dir / "BOMB.nb6"), End::ProgramEnded);
  EXPECT_EQ(messages.shown, std::vector<Shown>{full});
  fileio::SetFreeBytesLimitForTesting(std::nullopt);
  EXPECT_EQ(Decode(dir / "BOMB.nb6"), End::ProgramEnded);
  EXPECT_EQ(messages.shown[0].title, "予期せぬエラー");
  EXPECT_NE(messages.shown, std::vector<Shown>{full});
  EXPECT_FALSE(fs::exists(dir / "BOMB"));

  // Exactly enough is enough.
  WriteBytes(dir / "BOMB.nb6", gen::BombArchive(3, 1u << 20));
  fs::remove_all(dir / "BOMB");
  fileio::SetFreeBytesLimitForTesting(needed);
  EXPECT_EQ(Decode(dir / "BOMB.nb6"), End::Completed);
  fileio::SetFreeBytesLimitForTesting(std::nullopt);
  EXPECT_EQ(fs::file_size(dir / "BOMB/BOMB.002"), 1u << 20);
}

// The same on a real, small file system: 2 x 40 KiB do not fit into 64 KiB.
TEST_F(RunEntry, AFullDiskEndsTheExtractionBeforeAnyFileIsWritten) {
  const std::string small = dir / "small";
  SmallFileSystem fileSystem(small);
  if (!fileSystem.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteBytes(small + "/DATA.nb6", gen::BombArchive(2, 40 * 1024));
  fs::create_directory(small + "/DATA");
  WriteText(small + "/DATA/DATA.001", "old 1");

  EXPECT_EQ(Decode(small + "/DATA.nb6"), End::ProgramEnded);
  EXPECT_EQ(messages.shown, std::vector<Shown>{Report("「" + small + "/DATA" + "」に書き込めません。ディスクの空き容量が不足しています。",
                                                       "Sub_PutDecodeData")});
  EXPECT_EQ(Listing(small + "/DATA"), (std::vector<std::string>{"DATA.001"}));
  EXPECT_EQ(ReadText(small + "/DATA/DATA.001"), "old 1");
}

// All or nothing on a real, small file system. Eleven members of 4097 bytes
// need 45 KiB by their sizes and 88 KiB in tmpfs's whole pages: weighed in
// pages, they are refused before anything is written. A file system that
// does not count its inodes cannot be weighed, and runs out part way:
// whatever was written is removed again, the folder is as it was, and one
// this run made is gone.
TEST_F(RunEntry, AnExtractionThatFailsPartWayLeavesTheFolderAsItWas) {
  const std::string disk = dir / "disk";
  const std::string folder = disk + "/DATA";
  const struct {
    const char* name;
    std::string options;
    bool oldExtraction;
    bool inodesCounted;
    std::string procName;
    std::string reasonStart;  // "" the member's own path
  } cases[] = {
      {"out of space, an old extraction there", "size=64k", true, true, "Sub_PutDecodeData",
       "「" + folder + "」に書き込めません。"},
      {"out of space, no folder yet", "size=64k", false, true, "Sub_PutDecodeData", "「" + folder + "」に書き込めません。"},
      {"out of inodes, an old extraction there", "size=1m,nr_inodes=8", true, false, "GSub_SaveFile", ""},
      {"out of inodes, no folder yet", "size=1m,nr_inodes=8", false, false, "GSub_SaveFile", ""},
      // Counted inodes are weighed before anything is written.
      {"too few inodes counted", "size=1m,nr_inodes=8", true, true, "Sub_PutDecodeData",
       "「" + folder + "」に書き込めません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallFileSystem small(disk, c.options);
    if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs the right to mount)";
    WriteBytes(disk + "/DATA.nb6", gen::BombArchive(11, 4097));
    if (c.oldExtraction) {
      fs::create_directory(folder);
      WriteText(folder + "/DATA.000", "old 0");
      WriteText(folder + "/DATA.001", "old 1");
      WriteText(folder + "/DATA.ls11", IndexText("DATA.nb6", "DATA", 2));
    }
    fileio::SetFilesUncountedForTesting(!c.inodesCounted);
    EXPECT_EQ(Decode(disk + "/DATA.nb6"), End::ProgramEnded);
    fileio::SetFilesUncountedForTesting(false);
    // Replacing the old, different files is asked first (and answered Yes)
    // once the checks made before writing have passed.
    const bool asked = c.oldExtraction && c.procName == "GSub_SaveFile";
    ASSERT_EQ(messages.shown.size(), asked ? 2u : 1u);
    if (asked) {
      EXPECT_EQ(messages.shown[0].title, "確認");
    }
    const std::string& text = messages.shown.back().text;
    EXPECT_TRUE(text.starts_with("予期せぬエラーが発生しました。\r\n" +
                                 (c.reasonStart.empty() ? "「" + folder + "/DATA." : c.reasonStart)))
        << text;
    EXPECT_NE(text.find("ディスクの空き容量が不足しています。\r\n" + c.procName + "\r\n"), std::string::npos) << text;
    if (c.oldExtraction) {
      EXPECT_EQ(Listing(folder), (std::vector<std::string>{"DATA.000", "DATA.001", "DATA.ls11"}));
      EXPECT_EQ(ReadText(folder + "/DATA.000"), "old 0");
      EXPECT_EQ(ReadText(folder + "/DATA.001"), "old 1");
      EXPECT_EQ(ReadText(folder + "/DATA.ls11"), IndexText("DATA.nb6", "DATA", 2));
    } else {
      EXPECT_EQ(Listing(disk), std::vector<std::string>{"DATA.nb6"});
    }
  }
  // With room enough the same archive is extracted whole.
  SmallFileSystem large(disk, "size=1m");
  ASSERT_TRUE(large.ok());
  WriteBytes(disk + "/DATA.nb6", gen::BombArchive(11, 4097));
  EXPECT_EQ(Decode(disk + "/DATA.nb6"), End::Completed);
  EXPECT_EQ(Listing(folder).size(), 12u);
}

}  // namespace
}  // namespace zorvik
