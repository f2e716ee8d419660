// zorvik-cli on hostile archives: every archive of the decoder's fuzz corpus
// and its saved crash inputs (broken tables, streams cut short, copies out of
// range, odd but sound archives), and a few made to cost time or memory. On
// each, `test`, `list` and `extract` end with 0 or 1, never a crash, a hang
// or a usage error. A broken archive is reported in one line on standard
// error that names its first broken member, the same line from every
// command, with the codec's failure added under -v; extract then leaves
// every file as it was; a sound one extracts to the members the codec
// decodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>

#include "base/endian.h"
#include "cli_harness.h"
#include "codec/clsLS11.h"

namespace zorvik::clitest {
namespace {

using Files = std::map<std::string, std::string>;

const fs::path kFuzzFolder = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
// Sound archives that declare more than this are tested but not extracted:
// their members would only fill the disk with zeros.
constexpr std::int64_t kExtractLimit = std::int64_t{16} << 20;

struct Verdict {
  std::optional<std::string> detail;   // "codec: KIND in PROC" when broken
  std::optional<std::size_t> member;   // the first broken member, when the table reads
  std::vector<ByteArray> members;      // when sound and small enough to extract
  std::int64_t declared = 0;           // the decoded sizes, added up
  bool streamPastEnd = false;          // the table reads, and a stream runs past the file's end
};

// What the codec says of an archive, member by member as the CLI reads it.
Verdict Judge(const std::string& archive) {
  const ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  Verdict v;
  clsLS11 codec;
  try {
    const ArchiveHeader table = codec.ReadHeader(bytes);
    for (const PosEntry& e : table) {
      v.declared += e.DecSize;
      if (e.EncSize > 0 && std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) > archive.size()) v.streamPastEnd = true;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
      v.member = i;
      codec.CheckMember(bytes, table, i);
    }
    v.member.reset();
    if (v.declared <= kExtractLimit) {
      v.members.resize(table.size());
      for (std::size_t i = 0; i < table.size(); ++i) codec.DecodeMember(bytes, table, i, v.members[i]);
    }
  } catch (const Failure& f) {
    v.detail = "codec: " + std::string(NameOf(f.kind())) + " in " + f.procName();
  }
  return v;
}

// The reason of `test -v`'s line for the archive `name` (what follows
// "NAME: ", without the detail), after checking that the line is one and
// ends with the verdict's detail and that a broken member is named.
std::string ReasonIn(const std::string& line, const std::string& name, const Verdict& v) {
  const std::string head = "zorvik-cli: " + name + ": ", tail = " (" + *v.detail + ")";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  EXPECT_TRUE(line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      << line << " should end with" << tail;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  if (line.size() < head.size() + tail.size()) return {};
  const std::string reason = line.substr(head.size(), line.size() - head.size() - tail.size());
  if (v.member) {
    const std::string member = "member " + std::to_string(*v.member);
    EXPECT_TRUE(reason.find(member + " ") != std::string::npos || reason.find(member + "'s") != std::string::npos)
        << reason << " should name " << member;
  }
  return reason;
}

std::string MemberName(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "A.%03zu", i);
  return name;
}

// Runs test, list and extract on the archive and checks them against the
// verdict.
void CheckArchive(const std::string& archive, bool extract = true) {
  const Verdict v = Judge(archive);
  TempDir dir;
  WriteText(dir.path() / "A.nb6", archive);

  const RunResult tested = RunCli(dir.path(), {"test", "-v", "A.nb6"});
  EXPECT_EQ(tested.status, v.detail ? 1 : 0);
  std::string error;
  if (v.detail) {
    ASSERT_FALSE(tested.err.empty());
    error = "zorvik-cli: A.nb6: " + ReasonIn(tested.err.substr(0, tested.err.size() - 1), "A.nb6", v) + "\n";
  } else {
    EXPECT_EQ(tested.err, "");
  }
  // list reads the table only: it fails on a broken table, and on streams
  // that run past the end (the table printed all the same).
  const bool brokenTable = v.detail && !v.member;
  const RunResult listed = RunCli(dir.path(), {"list", "A.nb6"});
  EXPECT_EQ(listed.status, brokenTable || v.streamPastEnd ? 1 : 0);
  if (v.streamPastEnd) {
    EXPECT_EQ(listed.err.rfind("zorvik-cli: A.nb6: truncated: ", 0), 0u) << listed.err;
    EXPECT_NE(listed.out.find("  truncated\n"), std::string::npos) << listed.out;
  } else {
    EXPECT_EQ(listed.err, brokenTable ? error : "");
  }
  if (!extract) return;

  if (v.detail) {
    // An earlier extraction stays as it was, with -f too.
    const Files before = {{"A.nb6", archive}, {"A/A.000", "old"}, {"A/A.ls11", "A.nb6\r\nA.000\r\n"}};
    WriteText(dir.path() / "A" / "A.000", "old");
    WriteText(dir.path() / "A" / "A.ls11", "A.nb6\r\nA.000\r\n");
    const RunResult r = RunCli(dir.path(), {"extract", "-f", "A.nb6"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, error);
    EXPECT_EQ(Tree(dir.path()), before);
  } else if (v.declared <= kExtractLimit) {
    const RunResult r = RunCli(dir.path(), {"extract", "A.nb6"});
    EXPECT_EQ(r.status, 0) << r.err;
    Files expected = {{"A.nb6", archive}};
    std::string index = "A.nb6\r\n";
    for (std::size_t i = 0; i < v.members.size(); ++i) {
      expected["A/" + MemberName(i)] = TextOf(v.members[i]);
      index += MemberName(i) + "\r\n";
    }
    expected["A/A.ls11"] = index;
    EXPECT_EQ(Tree(dir.path()), expected);
  }
}

std::vector<fs::path> CorpusArchives() {
  std::vector<fs::path> files;
  for (const char* folder : {"corpus/decode", "crashes/decode"}) {
    std::error_code ec;
    if (!fs::is_directory(kFuzzFolder / folder, ec)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(kFuzzFolder / folder))
      if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Under the sanitizers a run of the program costs ten times as much, and a
// process start under Wine far more: list and extract then take every
// fourth archive, test still takes all.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr std::size_t kEvery = 4;
#else
constexpr std::size_t kEvery = 1;
#endif

TEST(CliHostile, EveryArchiveOfTheDecoderFuzzCorpus) {
  const std::vector<fs::path> files = CorpusArchives();
  ASSERT_FALSE(files.empty()) << "no corpus under " << kFuzzFolder;

  // test, once over them all: each broken one named in order, the rest passed.
  TempDir dir;
  std::vector<std::string> args = {"test", "-v"};
  std::vector<std::pair<std::string, Verdict>> broken;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "a" + std::to_string(i) + ".nb6";
    const std::string archive = *ReadText(files[i]);
    WriteText(dir.path() / name, archive);
    args.push_back(name);
    if (Verdict v = Judge(archive); v.detail) broken.emplace_back(name, std::move(v));
  }
  const RunResult tested = RunCli(dir.path(), args);
  EXPECT_EQ(tested.status, broken.empty() ? 0 : 1);
  std::istringstream lines(tested.err);
  std::string line;
  for (const auto& [name, verdict] : broken) {
    ASSERT_TRUE(std::getline(lines, line)) << "no line for " << name;
    ReasonIn(line, name, verdict);
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;

  for (std::size_t i = 0; i < files.size(); i += kEvery) {
    SCOPED_TRACE(files[i].string());
    CheckArchive(*ReadText(files[i]));
    if (HasFailure()) return;  // one archive is enough to look at
  }
}

// Archives that cost the reader time or memory unless it counts instead of
// producing: each must be judged promptly.
std::string Be32(std::uint32_t v) {
  std::uint8_t bytes[4];
  StoreBigEndian32(bytes, v);
  return std::string(bytes, bytes + 4);
}
std::string Archive(const std::vector<std::array<std::uint32_t, 3>>& entries, const std::string& data) {
  std::string a = "LS11" + std::string(12, '\0');
  for (int s = 0; s < 256; ++s) a += static_cast<char>(s);
  for (const auto& e : entries) a += Be32(e[0]) + Be32(e[1]) + Be32(e[2]);
  return a + std::string(4, '\0') + data;
}

TEST(CliHostile, ArchivesThatCostTimeOrMemory) {
  // literal 0 | 257 (distance 1) | 1999999997 (length 2,000,000,000), padding
  const std::string twoBillion("\x3F\x80\xFF\xFF\xFF\xFE\xDC\xD6\x4F\xFC", 10);
  // literal 0, then copies of 1,000,000,000 and 1,200,000,000: the count overflows
  const std::string tooMany("\x3F\x80\xFF\xFF\xFF\xFD\xB9\xAC\x9F\xFF\xE0\x3F\xFF\xFF\xFF\x87\x86\x8B\xFF", 19);
  const std::vector<std::array<std::uint32_t, 3>> thousand(1000, {2, 0x7FFFFFFF, 12276});
  const struct {
    const char* name;
    std::string archive;
    bool extract;
  } rows[] = {
      {"a 10-byte stream copying two billion symbols, 10 kept", Archive({{10, 10, 288}}, twoBillion), true},
      {"two copies whose symbols pass 2^31 - 1", Archive({{19, 10, 288}}, tooMany), true},
      {"a 12 KiB archive of 1,000 members of 2 GiB each", Archive(thousand, "\x11\x10"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CheckArchive(row.archive, row.extract);
  }
}

}  // namespace
}  // namespace zorvik::clitest
