// What zorvik-cli tells a user when something is off, in the user's terms:
// files that are no archive or no index file, archives cut short, members
// too large for any archive, targets it never replaces (symbolic links,
// programs, the program itself); and progress on a terminal during long
// work.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

#include "base/endian.h"
#include "cli_harness.h"
#include "codec/layout.h"
#include "common/platform.h"
#include "support/native_path.h"

namespace zorvik::clitest {
namespace {


std::uint32_t BigEndianAt(const std::string& bytes, std::size_t at) {
  return LoadBigEndian32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

std::string Noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

const std::string kIndex = "DATA.nb6\r\nDATA.000\r\nDATA.001\r\n";
const Files kMembers = {{"mod/DATA.ls11", kIndex}, {"mod/DATA.000", "ABABABA"}, {"mod/DATA.001", "hello, world\n"}};
const std::string kProse = [] {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "This is a note about the game, line " + std::to_string(i) + ".\r\n";
  return text;
}();

// Six members, the fifth of noise; the archive cut in the middle of its
// stream, and the numbers a user needs to see that.
struct CutArchive {
  std::string bytes;
  std::uint64_t streamEnd = 0;
};
const CutArchive& CutInMember4() {
  static const CutArchive cut = [] {
    const std::string whole = EncodeArchive({"a", "bb", "ccc", "dddd", Noise(9000, 4), "f"});
    const std::size_t entry = ls11::kTableOffset + ls11::kEntryBytes * 4;
    const std::uint64_t stored = BigEndianAt(whole, entry), offset = BigEndianAt(whole, entry + ls11::kOffsetAt);
    return CutArchive{whole.substr(0, offset + stored / 2), offset + stored};
  }();
  return cut;
}

template <class Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
  return info.param.name;
}


// The table's short form of a row: status 1, one line with the key words,
// the codec's names only under -v, and nothing written.
struct MessageCase {
  const char* name;
  Files before;
  std::vector<std::string> args;
  std::vector<std::string> words;  // each is part of the one line on standard error
  std::string detail;              // what -v adds: "(codec: DETAIL)"; empty: the command takes no -v here
  operator CliRow() const { return {name, before, args, 1, "", "", words, "zorvik-cli: ", detail, {}}; }
};

class Message : public testing::TestWithParam<CliRow> {};

TEST_P(Message, SaysWhatIsWrongAndWritesNothing) { RunRow(GetParam()); }

const std::string kTooShort = "an archive has at least 284";
const std::string kNotHeader = "not an LS11 archive (it does not start with the LS11 header)";
const std::string kIndexHint =
    "this looks like an index file (text lines); to rebuild an archive from it use `zorvik-cli build`";

INSTANTIATE_TEST_SUITE_P(
    Cli, Message,
    testing::Values(
        MessageCase{"an_empty_file", {{"E.nb6", ""}}, {"extract", "E.nb6"},
                    {"E.nb6: not an LS11 archive (0 bytes; " + kTooShort + ")"},
                    "index out of range in Sub_SetHeaderDict"},
        MessageCase{"a_3_byte_file", {{"E.nb6", "abc"}}, {"test", "E.nb6"},
                    {"E.nb6: not an LS11 archive (3 bytes; " + kTooShort + ")"},
                    "index out of range in Sub_SetHeaderDict"},
        MessageCase{"a_1_byte_file_listed", {{"E.nb6", "x"}}, {"list", "E.nb6"}, {"(1 byte; " + kTooShort}, ""},
        MessageCase{"a_text_file_named_nb6", {{"E1.nb6", kProse}}, {"extract", "E1.nb6"}, {"E1.nb6: " + kNotHeader},
                    "index out of range in Sub_SetHeaderPos"},
        MessageCase{"a_program_as_archive", {{"E1.nb6", "\x7F" "ELF" + Noise(600, 1)}}, {"list", "E1.nb6"},
                    {"E1.nb6: " + kNotHeader}, ""},
        MessageCase{"an_index_file_given_to_extract", kMembers, {"extract", "mod/DATA.ls11"},
                    {"mod/DATA.ls11: " + kIndexHint}, "index out of range in Sub_SetHeaderDict"},
        MessageCase{"an_index_file_given_to_test", kMembers, {"test", "mod/DATA.ls11"}, {kIndexHint},
                    "index out of range in Sub_SetHeaderDict"},
        MessageCase{"an_index_file_given_to_list", kMembers, {"list", "mod/DATA.ls11"}, {kIndexHint}, ""},
        MessageCase{"an_index_file_of_another_name_beside_its_members", With(kMembers, {{"mod/notes.txt", kIndex}}),
                    {"test", "mod/notes.txt"}, {kIndexHint}, "index out of range in Sub_SetHeaderDict"},
        MessageCase{"an_index_file_alone", {{"DATA.LS11", kIndex}}, {"extract", "DATA.LS11"}, {kIndexHint},
                    "index out of range in Sub_SetHeaderDict"},
        MessageCase{"an_archive_cut_in_a_member", {{"CUT.nb6", CutInMember4().bytes}}, {"extract", "CUT.nb6"},
                    {"CUT.nb6: truncated: member 4's stream runs to byte " + Grouped(CutInMember4().streamEnd) +
                     ", the file ends at " + Grouped(CutInMember4().bytes.size())},
                    "index out of range in Fnc_DecodeDictVal"},
        MessageCase{"an_archive_cut_in_its_table",
                    {{"CUT.nb6", EncodeArchive({"a", "b", "c", "d", "e"}).substr(0, 300)}}, {"test", "CUT.nb6"},
                    {"CUT.nb6: truncated: the entry table (5 members) runs to byte 332, the file ends at 300"},
                    "index out of range in Sub_SetHeaderPos"},
        MessageCase{"an_archive_cut_in_its_dictionary", {{"CUT.nb6", EncodeArchive({"a"}).substr(0, 100)}},
                    {"test", "CUT.nb6"}, {"CUT.nb6: truncated: the file ends at 100; " + kTooShort},
                    "index out of range in Sub_SetHeaderDict"},
        MessageCase{"an_archive_given_to_build", {{"E1.nb6", EncodeArchive({"a", "b"})}}, {"build", "E1.nb6"},
                    {"E1.nb6: an archive, not an index file; to extract it use `zorvik-cli extract`"}, ""},
        MessageCase{"an_archive_without_its_magic_given_to_build",
                    {{"E1.nb6", "XXXX" + EncodeArchive({"a", "b"}).substr(4)}}, {"build", "-f", "E1.nb6"},
                    {"an archive, not an index file"}, ""}),
    RowName<CliRow>);

// Archives decode by their tables alone: one without the magic is read like
// any other, and an index file whose line 1 starts with the magic's letters
// is an index file.
TEST(CliMessages, WhatReadsIsNeverRefusedForItsLooks) {
  TempDir dir;
  const std::string archive = EncodeArchive({"ABABABA", "hello, world\n"});
  WriteText(dir.path() / "A.nb6", "XXXX" + archive.substr(4));
  const RunResult extracted = RunCli(dir.path(), {"extract", "A.nb6"});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(ReadText(dir.path() / "A" / "A.001"), "hello, world\n");

  for (const auto& [path, content] : kMembers) WriteText(dir.path() / path, content);
  WriteText(dir.path() / "mod" / "L.ls11", "LS11.nb6\r\nDATA.000\r\nDATA.001\r\n");
  const RunResult built = RunCli(dir.path(), {"build", "mod/L.ls11"});
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(ReadText(dir.path() / "LS11.nb6"), archive);
}

// Two sparse member files of 1,170,000,000 bytes: refused before a byte of
// them is read, at every level, with the bound that holds for all.
TEST(CliMessages, MembersTooLargeForAnyArchive) {
  TempDir dir;
  WriteText(dir.path() / "mod" / "H.ls11", "H.nb6\r\nH.000\r\nH.001\r\n");
  for (const char* name : {"H.000", "H.001"}) {
    WriteText(dir.path() / "mod" / name, "");
    std::error_code ec;
    fs::resize_file(dir.path() / "mod" / name, 1170000000, ec);
    if (ec) GTEST_SKIP() << "no room for a sparse file here: " << ec.message();
  }
  for (const char* level : {"0", "1", "9"}) {
    SCOPED_TRACE(level);
    const RunResult r = RunCli(dir.path(), {"build", "-f", "mod/H.ls11", "-l", level});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("zorvik-cli: mod/H.ls11: the members add up to 2,340,000,000 bytes; level ") + level +
                         " can hold at most 2,147,483,647\n");
    EXPECT_FALSE(fs::exists(dir.path() / "H.nb6"));
  }
}

#ifndef _WIN32
// A symbolic link is never replaced, nor written through, with -f or
// without: the file it names may be anywhere.
TEST(CliMessages, SymbolicLinksAreNotReplaced) {
  const std::string archive = EncodeArchive({"ABABABA", "hello, world\n"});
  const struct {
    const char* name;
    std::string link;  // made to point at "elsewhere", which holds "mine"
    std::vector<std::string> args;
  } rows[] = {
      {"extract_onto_a_member_link", "DATA/DATA.001", {"extract", "-f", "DATA.nb6"}},
      {"extract_onto_an_index_link", "DATA/DATA.ls11", {"extract", "-f", "DATA.nb6"}},
      {"extract_without_f", "DATA/DATA.000", {"extract", "DATA.nb6"}},
      {"build_onto_a_link", "NEW.nb6", {"build", "-f", "mod/DATA.ls11", "-o", "NEW.nb6"}},
      {"build_onto_line_1s_link", "DATA.nb6", {"build", "-f", "mod/DATA.ls11"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    for (const auto& [path, content] : With(kMembers, {{"DATA.nb6", archive}, {"elsewhere", "mine"}}))
      WriteText(dir.path() / path, content);
    fs::create_directories((dir.path() / row.link).parent_path());
    fs::remove(dir.path() / row.link);
    fs::create_symlink(fs::relative(dir.path() / "elsewhere", (dir.path() / row.link).parent_path()),
                       dir.path() / row.link);
    const auto before = Tree(dir.path());
    const RunResult r = RunCli(dir.path(), row.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorvik-cli: " + row.link + ": is a symbolic link; not replaced\n");
    EXPECT_EQ(Tree(dir.path()), before);
    EXPECT_TRUE(fs::is_symlink(dir.path() / row.link));
  }
  // A link that names nothing is refused the same.
  TempDir dir;
  for (const auto& [path, content] : kMembers) WriteText(dir.path() / path, content);
  fs::create_symlink("nowhere", dir.path() / "DATA.nb6");
  const RunResult r = RunCli(dir.path(), {"build", "mod/DATA.ls11"});
  EXPECT_EQ(r.err, "zorvik-cli: DATA.nb6: is a symbolic link; not replaced\n");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}
#endif

// ---- Programs are never replaced -------------------------------------------------

#ifdef _WIN32
const std::string kExe = ".exe";
#else
const std::string kExe = "";
#endif

// A file that starts as a program does, under each command that writes and
// with or without -f: refused, nothing written.
TEST(CliPrograms, NoTargetThatIsAProgramIsReplaced) {
  const std::string archive = EncodeArchive({"ABABABA", "hello, world\n"});
  std::vector<std::pair<std::string, std::string>> programs = {
      {"ELF", "\x7F" "ELF" + Noise(200, 2)}, {"PE", "MZ" + Noise(200, 3)}};
#ifdef _WIN32
  // The system's own programs by name, whatever they hold.
  programs.push_back({"zorvik.exe by name", "not a program"});
#endif
  for (const auto& [kind, program] : programs) {
    const bool byName = kind == "zorvik.exe by name";
    const std::string name = byName ? "ZORVIK.EXE" : "PROG";
    const struct {
      const char* name;
      std::string target;
      Files more;
      std::vector<std::string> args;
    } rows[] = {
        {"build_o", name, {}, {"build", "mod/DATA.ls11", "-o", name}},
        {"build_o_f", name, {}, {"build", "-f", "mod/DATA.ls11", "-o", name}},
        {"build_line_1_f", name, {{"mod/DATA.ls11", name + "\r\nDATA.000\r\nDATA.001\r\n"}}, {"build", "-f", "mod/DATA.ls11"}},
    };
    for (const auto& row : rows) {
      if (byName && row.target != name) continue;  // an extraction's names are the archive's
      SCOPED_TRACE(kind + ": " + row.name);
      TempDir dir;
      const Files before = With(With(kMembers, {{"DATA.nb6", archive}, {row.target, program}}), row.more);
      for (const auto& [path, content] : before) WriteText(dir.path() / path, content);
      const RunResult r = RunCli(dir.path(), row.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "zorvik-cli: " + support::Native(row.target) + ": is a program; not replaced\n");
      EXPECT_EQ(Tree(dir.path()), before);
    }
  }
}

// A member of a game's archive may be a program of the game's own: extracted
// once, it is replaced with -f like any other member (and, without -f, refused
// as any existing file is). In the running program's own folder an extraction
// replaces no program, with or without -f.
TEST(CliPrograms, AnExtractionReplacesAProgramOnlyOutsideTheProgramsFolder) {
  const std::string program = "MZ" + Noise(200, 3);
  const std::string archive = EncodeArchive({"ABABABA", program});
  {
    TempDir dir;
    WriteText(dir.path() / "DATA.nb6", archive);
    ASSERT_EQ(RunCli(dir.path(), {"extract", "DATA.nb6"}).status, 0);
    EXPECT_EQ(RunCli(dir.path(), {"extract", "DATA.nb6"}).err,
              "zorvik-cli: " + support::Native("DATA/DATA.000") + ": already exists (use -f to replace it)\n");
    const RunResult again = RunCli(dir.path(), {"extract", "-f", "DATA.nb6"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadText(dir.path() / "DATA" / "DATA.001"), program);
  }
  for (const char* target : {"DATA.001", "DATA.ls11"}) {
    SCOPED_TRACE(target);
    TempDir dir;
    const fs::path copy = dir.path() / ("zorvik-cli" + kExe);
    fs::copy_file(CliPath(), copy);
    WriteText(dir.path() / "DATA.nb6", archive);
    WriteText(dir.path() / target, "\x7F" "ELF" + Noise(200, 2));
    const Files before = Tree(dir.path());
    const RunResult r = RunProgram(dir.path(), copy, {"extract", "-f", "DATA.nb6", "-o", "."});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string(target) + ": is a program; not replaced\n"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(dir.path()), before);
  }
}

// The case that matters most: in the program's own folder, an index file whose line 1
// names the program, built with -f.
TEST(CliPrograms, TheRunningProgramIsNotReplaced) {
  TempDir dir;
  const fs::path copy = dir.path() / ("zorvik-cli" + kExe);
  fs::copy_file(CliPath(), copy);
  const std::string self = *ReadText(copy);
  WriteText(dir.path() / "DATA.000", "ABABABA");
  WriteText(dir.path() / "X.ls11", "zorvik-cli" + kExe + "\r\nDATA.000\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"build", "-f", "X.ls11"}, std::vector<std::string>{"build", "X.ls11"},
        std::vector<std::string>{"build", "-f", "X.ls11", "-o", platform::FromPath(copy)}}) {
    SCOPED_TRACE(args.back());
    const RunResult r = RunProgram(dir.path(), copy, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zorvik-cli" + kExe + ": is a program; not replaced\n"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(copy), self);
  }
  EXPECT_EQ(Tree(dir.path()).size(), 3u);
}

// ---- Progress on a terminal ------------------------------------------------------

#ifdef __linux__
// The percentages of the progress lines of one phase ("encoding X"), in the
// order drawn.
std::vector<int> PercentagesOf(const std::string& terminal, const std::string& phase) {
  std::vector<int> seen;
  const std::regex percent("\\((\\d+)%\\)");
  std::istringstream frames(terminal);
  std::string frame;
  while (std::getline(frames, frame, '\r')) {
    if (frame.find("zorvik-cli: " + phase) == std::string::npos) continue;
    std::smatch m;
    if (std::regex_search(frame, m, percent)) seen.push_back(std::stoi(m[1]));
  }
  return seen;
}

bool Moving(const std::vector<int>& seen) {
  return std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; });
}

// Moved: some line between 0 and 100 %, never going back, from 0 % to 100 %.
void ExpectMoves(const std::vector<int>& seen, const std::string& shown) {
  std::ostringstream percentages;
  for (int p : seen) percentages << p << "% ";
  EXPECT_TRUE(Moving(seen)) << "seen: " << percentages.str() << "\n" << shown;
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << percentages.str();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
}

// Words of one kind, so that the level-9 parser has work to do.
std::string GameText(std::size_t n) {
  static const char* const words[] = {"sword", "castle", "general", "army", "gold", "rice", "spring", "autumn",
                                      "province", "battle", "treaty", "the", "of", "and", "\r\n"};
  std::mt19937 random(9);
  std::string text;
  while (text.size() < n) text += std::string(words[random() % 15]) + (random() % 3 ? " " : std::to_string(random()));
  return text.substr(0, n);
}

// --progress: the lines go to standard error though it is a pipe, from the
// start, one each time the work passes a whole percent, so that a single
// long member shows its way whatever the machine's speed.
TEST(CliProgress, TheOptionShowsEveryPercentOnAPipe) {
  TempDir dir;
  WriteText(dir.path() / "mod" / "BIG.000", GameText(std::size_t{3} << 20));
  WriteText(dir.path() / "mod" / "BIG.ls11", "BIG.nb6\r\nBIG.000\r\n");
  std::mt19937 random(5);
  std::string skewed(std::size_t{16} << 20, 'e');
  for (char& c : skewed)
    if (random() % 5 == 0) c = static_cast<char>(random());
  WriteText(dir.path() / "SKEW.nb6", EncodeArchive({skewed}));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string phase;
  } cases[] = {
      {"one long encode", {"build", "--progress", "-f", "mod/BIG.ls11", "-l", "9", "-T", "1", "-o", "BIG.nb6"},
       "encoding mod/BIG.ls11: "},
      {"one long single-member decode", {"extract", "--progress", "-f", "SKEW.nb6", "-o", "out", "-T", "1"},
       "extracting SKEW.nb6: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunCli(dir.path(), c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ExpectMoves(PercentagesOf(r.err, c.phase), r.err);
    // The line is gone at the end.
    EXPECT_EQ(r.err.find_last_not_of(" \r"), r.err.rfind(')')) << r.err;
  }
  ASSERT_EQ(RunCli(dir.path(), {"test", "BIG.nb6"}).status, 0);
  EXPECT_EQ(ReadText(dir.path() / "out" / "SKEW.000"), skewed);

  // Without the option a pipe gets no progress, and -q none with it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", "-f", "SKEW.nb6", "-o", "out"},
        std::vector<std::string>{"extract", "-q", "--progress", "-f", "SKEW.nb6", "-o", "out"}}) {
    const RunResult r = RunCli(dir.path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << args[1];
  }
}

// The terminal rule: -q prints not a character on the terminal, and a short
// run draws no progress line there.
TEST(CliProgress, QuietAndShortRunsShowNone) {
  TempDir dir;
  for (const auto& [path, content] : kMembers) WriteText(dir.path() / path, content);
  EXPECT_EQ(RunOnTerminal(dir.path(), {"build", "-q", "mod/DATA.ls11"}).out, "");
  EXPECT_EQ(RunOnTerminal(dir.path(), {"extract", "DATA.nb6"}).out, "");
}
#endif

}  // namespace
}  // namespace zorvik::clitest
