// zorvik-cli end to end: the built program run in temporary folders, its exit
// status, output and the files it leaves compared with what each case expects.

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

#include "cli_harness.h"
#include "support/native_path.h"
#include "support/small_file_system.h"
#include "support/stream_gen.h"

namespace zorvik::clitest {
namespace {


// Built on the first call and kept for the whole run, so the tables and tests below share one set
// of bytes. By the list row further down, its streams take 2, 1 and 9 bytes from offset 312 on,
// 324 bytes in all; the empty member still stores one byte. Changing a member here changes the
// offsets, sizes and ratios that row spells out.
const std::string& ArchiveA() {  // three members, the middle one empty
  static const std::string bytes = EncodeArchive({"ABABABA", "", "hello, world\n"});
  return bytes;
}
// One member of 300 equal bytes. Having a single member, it also brings out the singular "1
// member" in the verbose output of test.
const std::string& ArchiveB() {
  static const std::string bytes = EncodeArchive({std::string(300, 'z')});
  return bytes;
}
const std::string kIndexA = "DATA.nb6\r\nDATA.000\r\nDATA.001\r\nDATA.002\r\n";
const Files kMembersA = {{"mod/DATA.ls11", kIndexA},
                         {"mod/DATA.000", "ABABABA"},
                         {"mod/DATA.001", ""},
                         {"mod/DATA.002", "hello, world\n"}};


Changes ExtractedA(const std::string& folder, const std::string& base, const std::string& line1) {
  return {{folder + "/" + base + ".000", "ABABABA"},
          {folder + "/" + base + ".001", ""},
          {folder + "/" + base + ".002", "hello, world\n"},
          {folder + "/" + base + ".ls11",
           line1 + "\r\n" + base + ".000\r\n" + base + ".001\r\n" + base + ".002\r\n"}};
}

// The table's short form of a row.
struct Case {
  // Goes into the test's name through RowName, so it has to be unique within the table and hold
  // only letters, digits and underscores, or gtest rejects the suite.
  const char* name;
  // The files laid out before the run, as relative paths with their contents.
  Files before;
  std::vector<std::string> args;
  int status;
  // An empty string demands that nothing at all is printed; nullopt leaves the output unchecked as
  // a whole, which the help rows use together with outHas.
  std::optional<std::string> out;  // the whole standard output
  std::string outHas;              // a part of it
  std::string err;                 // a part of standard error; empty: none at all
  Changes changes;                 // every file not named here stays as it was
  // Lets a table of Case rows feed a suite whose parameter is CliRow: gtest converts the rows when
  // it builds the generator. An empty err becomes an empty list, which stands for no error output,
  // and not a list holding one empty string, which would be found in any text.
  operator CliRow() const {
    return {name, before, args, status, out, outHas, err.empty() ? std::vector<std::string>{} : std::vector{err}, "",
            "", changes};
  }
};

// Every table's rows carry a name: the ctest name of the case, and what gtest
// prints for its parameter.
template <class Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
  // gtest calls this once for each row. Without it the tests would be numbered, and inserting a
  // row would rename the ones after it.
  return info.param.name;
}

// Carries no state of its own; the row is the whole input of a test, so the rows can run in any
// order or alone.
class CliCase : public testing::TestWithParam<CliRow> {};

// The row's files, arguments and expectations all go to the harness in one piece, so a new case
// for a command needs a new row and no new code.
TEST_P(CliCase, StatusOutputAndFiles) { RunRow(GetParam()); }

// Named DATA.nb6, so that extract without -o has an extension to cut and makes the folder DATA.
const Files kArchiveA = {{"DATA.nb6", ArchiveA()}};

INSTANTIATE_TEST_SUITE_P(
    Commands, CliCase,
    testing::Values(
        // extract
        Case{"extract_into_the_archives_name", kArchiveA, {"extract", "DATA.nb6"}, 0, "", "", "",
             ExtractedA("DATA", "DATA", "DATA.nb6")},
        Case{"extract_quiet", kArchiveA, {"extract", "-q", "DATA.nb6"}, 0, "", "", "",
             ExtractedA("DATA", "DATA", "DATA.nb6")},
        Case{"extract_verbose_names_each_file", kArchiveA, {"extract", "DATA.nb6", "-v"}, 0,
             support::Native("DATA/DATA.000\nDATA/DATA.001\nDATA/DATA.002\nDATA/DATA.ls11\n"), "", "",
             ExtractedA("DATA", "DATA", "DATA.nb6")},
        Case{"extract_cuts_only_the_last_extension", {{"in/DATA.old.n6p", ArchiveA()}},
             {"extract", "in/DATA.old.n6p"}, 0, "", "", "", ExtractedA("in/DATA.old", "DATA.old", "DATA.old.n6p")},
        Case{"extract_into_a_new_folder_of_ones_choice", kArchiveA, {"extract", "DATA.nb6", "-o", "a/b"}, 0, "",
             "", "", ExtractedA("a/b", "DATA", "DATA.nb6")},
        Case{"extract_a_name_without_extension_with_o", {{"DATA", ArchiveA()}}, {"extract", "DATA", "-o", "x"}, 0,
             "", "", "", ExtractedA("x", "DATA", "DATA")},
        Case{"extract_force_replaces_and_leaves_other_files",
             With(kArchiveA, {{"DATA/DATA.000", "old"}, {"DATA/DATA.ls11", "old"}, {"DATA/DATA.007", "stale"}}),
             {"extract", "-f", "DATA.nb6"}, 0, "", "", "", ExtractedA("DATA", "DATA", "DATA.nb6")},
        Case{"extract_refuses_an_existing_member_file", With(kArchiveA, {{"DATA/DATA.001", "mine"}}),
             {"extract", "DATA.nb6"}, 1, "", "", support::Native("zorvik-cli: DATA/DATA.001: already exists (use -f"), {}},
        Case{"extract_refuses_an_existing_index_file", With(kArchiveA, {{"DATA/DATA.ls11", "mine"}}),
             {"extract", "DATA.nb6"}, 1, "", "", support::Native("DATA/DATA.ls11: already exists"), {}},
        Case{"extract_refuses_a_file_where_the_folder_goes", With(kArchiveA, {{"DATA", "a file"}}),
             {"extract", "-f", "DATA.nb6"}, 1, "", "", "DATA: exists and is not a folder", {}},
        Case{"extract_needs_o_for_a_name_without_extension", {{"DATA", ArchiveA()}}, {"extract", "DATA"}, 1, "",
             "", "DATA: the file name has no extension", {}},
        Case{"extract_a_missing_archive", {}, {"extract", "nope.nb6"}, 1, "", "", "nope.nb6: No such file", {}},

        // build
        Case{"build_into_line_1_in_the_current_folder", kMembersA, {"build", "mod/DATA.ls11"}, 0, "", "", "",
             {{"DATA.nb6", ArchiveA()}}},
        Case{"build_verbose_names_the_archive", kMembersA, {"build", "-v", "mod/DATA.ls11"}, 0, "DATA.nb6\n", "",
             "", {{"DATA.nb6", ArchiveA()}}},
        Case{"build_to_a_path_of_ones_choice", kMembersA, {"build", "mod/DATA.ls11", "-o", "mod/NEW.n6p"}, 0, "",
             "", "", {{"mod/NEW.n6p", ArchiveA()}}},
        Case{"build_to_standard_output", kMembersA, {"build", "mod/DATA.ls11", "-o", "-"}, 0, ArchiveA(), "", "",
             {}},
        Case{"build_to_standard_output_verbose_keeps_it_clean", kMembersA, {"build", "-v", "mod/DATA.ls11", "-o", "-"},
             0, ArchiveA(), "", "", {}},
        Case{"build_reads_lf_ends_and_other_folders",
             {{"mod/DATA.ls11", "B.n6p\n../zzz\n"}, {"zzz", std::string(300, 'z')}},
             {"build", "mod/DATA.ls11"}, 0, "", "", "", {{"B.n6p", ArchiveB()}}},
        Case{"build_force_replaces_the_archive", With(kMembersA, {{"DATA.nb6", "old"}}),
             {"build", "--force", "mod/DATA.ls11"}, 0, "", "", "", {{"DATA.nb6", ArchiveA()}}},
        Case{"build_refuses_an_existing_archive", With(kMembersA, {{"DATA.nb6", "old"}}), {"build", "mod/DATA.ls11"},
             1, "", "", "zorvik-cli: DATA.nb6: already exists (use -f", {}},
        Case{"build_never_replaces_a_folder", kMembersA, {"build", "-f", "mod/DATA.ls11", "-o", "mod"}, 1, "", "",
             support::Native("mod: is a folder; -o takes the archive's file name (for example mod/DATA.nb6)"), {}},
        Case{"build_an_empty_index_file", {{"i.ls11", ""}}, {"build", "i.ls11"}, 1, "", "", "i.ls11: is empty", {}},
        Case{"build_line_1_not_a_plain_name", With(kMembersA, {{"mod/DATA.ls11", "../DATA.nb6\r\nDATA.000\r\n"}}),
             {"build", "mod/DATA.ls11"}, 1, "", "", "mod/DATA.ls11: line 1 must be a plain file name", {}},
        Case{"build_no_members", {{"i.ls11", "DATA.nb6\r\n"}}, {"build", "i.ls11"}, 1, "", "",
             "i.ls11: lists no member files", {}},
        Case{"build_a_missing_member_file", With(kMembersA, {{"mod/DATA.ls11", kIndexA + "DATA.003\r\n"}}),
             {"build", "mod/DATA.ls11"}, 1, "", "", "mod/DATA.ls11: line 5: mod/DATA.003: No such file", {}},
        Case{"build_an_empty_last_line", With(kMembersA, {{"mod/DATA.ls11", kIndexA + "\r\n"}}),
             {"build", "mod/DATA.ls11"}, 1, "", "", "zorvik-cli: mod/DATA.ls11: line 5: empty member name; an empty last line: remove it\n", {}},
        Case{"build_an_empty_line_between_members",
             With(kMembersA, {{"mod/DATA.ls11", "DATA.nb6\nDATA.000\n\nDATA.002\n"}}), {"build", "mod/DATA.ls11"}, 1,
             "", "", "zorvik-cli: mod/DATA.ls11: line 3: empty member name\n", {}},
        Case{"build_o_does_not_check_line_1",
             With(kMembersA, {{"mod/DATA.ls11", "../DATA.nb6\r\nDATA.000\r\nDATA.001\r\nDATA.002\r\n"}}),
             {"build", "mod/DATA.ls11", "-o", "NEW.nb6"}, 0, "", "", "", {{"NEW.nb6", ArchiveA()}}},
        Case{"build_o_takes_an_empty_line_1", With(kMembersA, {{"mod/DATA.ls11", "\r\nDATA.000\r\nDATA.001\r\nDATA.002"}}),
             {"build", "mod/DATA.ls11", "-o", "-"}, 0, ArchiveA(), "", "", {}},

        // list, test, help
        Case{"list_rows_and_total", kArchiveA, {"list", "DATA.nb6"}, 0,
             "index  offset  stored  decoded   ratio\n"
             "    0     312       2        7   28.6%\n"
             "    1     314       1        0       -\n"
             "    2     315       9       13   69.2%\n"
             "total              12       20   60.0%\n",
             "", "", {}},
        Case{"test_several_good_archives", With(kArchiveA, {{"B.n6p", ArchiveB()}}), {"test", "DATA.nb6", "B.n6p"},
             0, "", "", "", {}},
        Case{"test_verbose_names_each_archive", With(kArchiveA, {{"B.n6p", ArchiveB()}}),
             {"test", "-v", "DATA.nb6", "B.n6p"}, 0, "DATA.nb6: OK (3 members)\nB.n6p: OK (1 member)\n", "", "", {}},
        Case{"version", {}, {"--version"}, 0, "zorvik-cli 0.1.0\n", "", "", {}},
        Case{"help", {}, {"--help"}, 0, std::nullopt, "extract", "", {}},
        Case{"help_of_a_command", {}, {"help", "build"}, 0, std::nullopt, "-o,--output", "", {}},
        Case{"help_flag_of_a_command", {}, {"list", "--help"}, 0, std::nullopt, "--json", "", {}}),
    RowName<CliRow>);

// ---- Usage errors: status 2, a hint to --help, nothing written ---------------

struct UsageCase {
  // Follows the same rules as Case::name, since RowName hands it to gtest too.
  const char* name;
  // The arguments after the program's name. The folder holds only DATA.nb6; names such as a.ls11
  // are deliberately absent, so a command that opened its files before checking its options would
  // end with 1 and not 2.
  std::vector<std::string> args;
};

// gtest finds this by the argument's type, so it has to stay in the namespace of UsageCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// Kept apart from CliCase because these rows share one expectation: only the arguments differ.
class UsageError : public testing::TestWithParam<UsageCase> {};

// A real archive lies in the folder, so that the rows naming DATA.nb6 can fail only for their
// arguments, and so that a command which ran in spite of the error would leave files to be seen.
TEST_P(UsageError, ExitsWithTwoAndAHint) {
  TempDir dir;
  WriteText(dir.path() / "DATA.nb6", ArchiveA());
  const RunResult r = RunCli(dir.path(), GetParam().args);
  EXPECT_EQ(r.status, 2);
  // Errors and the hint belong on standard error; a script reading standard output must get
  // nothing from a wrong call.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("zorvik-cli: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Run 'zorvik-cli --help'"), std::string::npos) << r.err;
  // The extra parentheses keep the macro from taking the comma inside the braces as one between
  // its own arguments.
  EXPECT_EQ(Tree(dir.path()), (Files{{"DATA.nb6", ArchiveA()}}));
}

// The level rows stand just outside the range 0 to 9, at 10 and -1. A negative value must also be
// read as the option's value and still end as a usage error. The row with -v for list holds
// because that command has no verbose form, though extract, build and test do.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageError,
    testing::Values(UsageCase{"no_command", {}}, UsageCase{"unknown_command", {"frobnicate"}},
                    UsageCase{"extract_without_archive", {"extract"}},
                    UsageCase{"extract_quiet_and_verbose", {"extract", "DATA.nb6", "-q", "-v"}},
                    UsageCase{"extract_o_without_folder", {"extract", "DATA.nb6", "-o"}},
                    UsageCase{"extract_o_empty", {"extract", "DATA.nb6", "-o", ""}},
                    UsageCase{"extract_two_archives", {"extract", "DATA.nb6", "EXTRA.nb6"}},
                    UsageCase{"build_without_index", {"build"}},
                    UsageCase{"build_unknown_option", {"build", "a.ls11", "--bogus"}},
                    UsageCase{"build_level_above_9", {"build", "a.ls11", "-l", "10"}},
                    UsageCase{"build_level_below_0", {"build", "a.ls11", "--level", "-1"}},
                    UsageCase{"build_level_not_a_number", {"build", "a.ls11", "-l", "fast"}},
                    UsageCase{"extract_threads_not_a_number", {"extract", "DATA.nb6", "-T", "many"}},
                    UsageCase{"test_threads_below_0", {"test", "DATA.nb6", "--threads", "-2"}},
                    UsageCase{"list_verbose", {"list", "DATA.nb6", "-v"}}, UsageCase{"test_without_archive", {"test"}},
                    UsageCase{"help_of_no_such_command", {"help", "nosuch"}}),
    RowName<UsageCase>);

// ---- A read-only target is never replaced, not even with -f -----------------

struct ReadOnlyCase {
  // Names the kind of target that is protected: a member file, the index file or the archive.
  const char* name;
  // Compared whole with the folder after the run, so it has to list every file the test lays out.
  Files before;
  // Has to be one of the paths in before: fs::permissions throws for a file that does not exist.
  // It is written with forward slashes and turned into the platform's form only for the expected
  // message.
  std::string readOnly;
  std::vector<std::string> args;
};

// Needed for the same reason as the one for UsageCase: a readable name when a case fails.
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

// Separate from CliCase because the permission has to be changed between laying out the files and
// running the program.
class ReadOnlyTarget : public testing::TestWithParam<ReadOnlyCase> {};

// Every row passes -f, so what is tested is that force covers existing files but stops at
// read-only ones.
TEST_P(ReadOnlyTarget, StaysAndNothingIsWritten) {
  const ReadOnlyCase& c = GetParam();
  TempDir dir;
  for (const auto& [path, content] : c.before) WriteText(dir.path() / path, content);
  // Replaces the whole mode, which takes the write bits from the file but not from its folder. On
  // POSIX systems a rename could therefore still put a new file in its place, so the program has
  // to look at the target itself.
  fs::permissions(dir.path() / c.readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const RunResult r = RunCli(dir.path(), c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zorvik-cli: " + support::Native(c.readOnly) + ": is read-only\n");
  // In the member_file row the protected file is the last of three members. DATA.000 and DATA.001
  // must not appear either, so the refusal has to come before the first file is put in place, or
  // take back what was.
  EXPECT_EQ(Tree(dir.path()), c.before);
}

// One row for each kind of file the two writing commands produce. The protected files hold "mine",
// which differs from what the command would write, so a replacement could not go unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Cli, ReadOnlyTarget,
    testing::Values(
        ReadOnlyCase{"member_file", With(kArchiveA, {{"DATA/DATA.002", "mine"}}), "DATA/DATA.002",
                     {"extract", "-f", "DATA.nb6"}},
        ReadOnlyCase{"index_file", With(kArchiveA, {{"DATA/DATA.ls11", "mine"}}), "DATA/DATA.ls11",
                     {"extract", "-f", "DATA.nb6"}},
        ReadOnlyCase{"archive", With(kMembersA, {{"DATA.nb6", "mine"}}), "DATA.nb6",
                     {"build", "-f", "mod/DATA.ls11"}}),
    RowName<ReadOnlyCase>);

// ---- Broken archives: the failing member is named, nothing is written --------

// An archive with an identity dictionary and these coded streams in the
// writer's layout; `patch` then overwrites bytes at given offsets.
struct Stream {
  // The coded stream as it is stored; its length becomes the entry's stored size.
  std::string bytes;
  // What the entry table claims, independent of what the bytes decode to; several broken cases are
  // made by letting the two disagree.
  std::int32_t decodedSize;
};
// The table starts at byte 272 with 12 bytes for each member, the stored size first and the offset
// last, and 4 more bytes follow it. So the first stream lies at 276 + 12 * members: 288 for one,
// 300 for two, 312 for three. The offsets in patch count from the start of the file, which puts
// entry 1's stored size at 272 + 12 = 284.
std::string Assemble(const std::vector<Stream>& streams, const std::map<std::size_t, std::string>& patch = {}) {
  std::vector<gen::MemberStream> members;
  for (const Stream& s : streams)
    members.push_back({ByteArray(s.bytes.begin(), s.bytes.end()), static_cast<std::uint32_t>(s.decodedSize)});
  // With the identity dictionary a symbol and its byte have the same value, so the streams can be
  // written by hand without a translation.
  std::string a = TextOf(gen::LayOut(gen::IdentityDictionary(), members));
  // Replaces as many bytes as it puts in, so the file keeps its length and later fields stay where
  // they are. An offset past the end throws, which would show a mistake in a table row.
  for (const auto& [at, bytes] : patch) a.replace(at, bytes.size(), bytes);
  return a;
}

// Two bytes for seven symbols: 0x11 0x10 is 00 01 00 01 00 01 00 and two bits of padding. Put
// before a damaged stream, it shows that the error names the failing member and not just the
// first.
const Stream kGood{"\x11\x10", 7};  // the literals 0 1 0 1 0 1 0
// A copy of 3 at distance 2 as the stream's first token.
const Stream kCopyTooFar{std::string("\xFE\x04\x00", 3), 3};

// The same archive goes through test and extract, so the two commands have to give the same reason
// for it.
struct BrokenCase {
  // Becomes part of two test names, one for each TEST_P of the suite.
  const char* name;
  // The complete file contents, damaged already when the table is built.
  std::string archive;
  std::string reason;  // what follows "bad.nb6: "
  std::string detail;  // what -v adds in parentheses: the codec's failure
};

// Also keeps the archive's binary contents out of gtest's messages.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Runs each broken archive through both tests below, since reading and writing commands must agree
// on what is damaged.
class BrokenArchive : public testing::TestWithParam<BrokenCase> {};

// The good archive stands on both sides of the bad one. Two OK lines prove that the run went on
// after the failure, while the status still has to be 1.
TEST_P(BrokenArchive, TestNamesTheFirstBrokenMemberAndGoesOn) {
  const BrokenCase& c = GetParam();
  TempDir dir;
  WriteText(dir.path() / "bad.nb6", c.archive);
  WriteText(dir.path() / "good.nb6", ArchiveA());
  const RunResult r = RunCli(dir.path(), {"test", "-v", "good.nb6", "bad.nb6", "good.nb6"});
  EXPECT_EQ(r.status, 1);
  // The whole of standard error is compared, so one broken archive may give one line only, even if
  // more of its members are damaged.
  EXPECT_EQ(r.err, "zorvik-cli: bad.nb6: " + c.reason + " (codec: " + c.detail + ")\n");
  EXPECT_EQ(r.out, "good.nb6: OK (3 members)\ngood.nb6: OK (3 members)\n");
}

// Runs without -v, so the same reason has to come without the codec's part in parentheses.
TEST_P(BrokenArchive, ExtractWritesNothing) {
  const BrokenCase& c = GetParam();
  TempDir dir;
  WriteText(dir.path() / "bad.nb6", c.archive);
  const RunResult r = RunCli(dir.path(), {"extract", "bad.nb6"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zorvik-cli: bad.nb6: " + c.reason + "\n");
  // No folder named bad may hold any files, even where good members come before the damaged one.
  EXPECT_EQ(Tree(dir.path()), (Files{{"bad.nb6", c.archive}}));
}

// Patches are big-endian. At 280 lies entry 0's offset: 276 leaves room for 0 members. At 284,
// 0x80 turns the stored size 2 into 0x80000002, or 2,147,483,650. At 296, entry 2's stored size
// becomes 9: its stream starts at 312 + 2 + 2 = 316 and would run to 325 in a file of 318 bytes.
// Literals holding zero bytes are given with their length, as a plain C string would end at the
// first.
INSTANTIATE_TEST_SUITE_P(
    Cli, BrokenArchive,
    testing::Values(
        BrokenCase{"too_short_for_the_dictionary", std::string(100, '\0'),
                   "not an LS11 archive (100 bytes; an archive has at least 284)",
                   "index out of range in Sub_SetHeaderDict"},
        BrokenCase{"entry_0_offset_leaves_no_table", Assemble({kGood}, {{280, std::string("\0\0\x01\x14", 4)}}),
                   "broken entry table: entry 0's offset is 276, but it must be 276 plus 12 for each member (288, "
                   "300, 312, ...)",
                   "index out of range in Sub_SetHeaderPos"},
        BrokenCase{"table_field_above_int32", Assemble({kGood, kGood}, {{284, "\x80"}}),
                   "broken entry table: entry 1's stored size is 2,147,483,650, above 2,147,483,647",
                   "overflow in Sub_SetHeaderPos"},
        BrokenCase{"last_stream_past_the_end", Assemble({kGood, kGood, kGood}, {{296, std::string("\0\0\0\x09", 4)}}),
                   "truncated: member 2's stream runs to byte 325, the file ends at 318",
                   "index out of range in Fnc_DecodeDictVal"},
        BrokenCase{"copy_before_the_first_symbol", Assemble({kGood, kCopyTooFar}),
                   "member 1 is damaged: a copy reaches back before its first byte",
                   "index out of range in Sub_PutDictVal"},
        BrokenCase{"prefix_of_32_ones", Assemble({{std::string("\xFF\xFF\xFF\xFF\x7F") + std::string(8, '\0'), 1}}),
                   "member 0 is damaged: a code's prefix is longer than 31 bits", "index out of range in Fnc_GetWeylVal"},
        BrokenCase{"no_symbol_for_a_nonempty_member", Assemble({kGood, kGood, {"", 5}}),
                   "member 2 has no stream but should decode to 5 bytes", "index out of range in Fnc_DecodeDictVal"},
        // A literal, a copy that brings the symbols to 2,147,483,647, then
        // two bits of padding: one symbol more, in a literal.
        BrokenCase{"padding_past_the_most_symbols",
                   Assemble({kGood, {std::string("\x3F\x80\xFF\xFF\xFF\xFE\xFF\xFF\xFF\xF4", 10), 1}}),
                   "member 1 is damaged: it decodes to more than 2,147,483,647 bytes", "overflow in Sub_PutNoDictVal"}),
    RowName<BrokenCase>);

// The missing file comes first, so the OK line for the good one shows that the loop does not stop
// at a file it cannot open.
TEST(CliTest, MissingArchiveIsReportedAndTheRestTested) {
  TempDir dir;
  WriteText(dir.path() / "good.nb6", ArchiveA());
  const RunResult r = RunCli(dir.path(), {"test", "nope.nb6", "good.nb6", "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zorvik-cli: nope.nb6: No such file or directory\n");
  EXPECT_EQ(r.out, "good.nb6: OK (3 members)\n");
}

// On Linux each write to /dev/full fails with "no space left". Both outputs are only a few hundred
// bytes and can sit in a buffer until the end, so the program also has to notice a failure when
// that buffer is flushed.
TEST(CliTest, AFullStandardOutputIsAFailure) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "DATA.nb6"},
                                              std::vector<std::string>{"build", "mod/DATA.ls11", "-o", "-"}}) {
    // Names the command in a failure message, as both rounds run the same checks.
    SCOPED_TRACE(args[0]);
    TempDir dir;
    for (const auto& [path, content] : With(kArchiveA, kMembersA)) WriteText(dir.path() / path, content);
    const RunResult r = RunCli(dir.path(), args, "/dev/full");
    EXPECT_EQ(r.status, 1);
    // Standard output has no path, so the message names it in words where a file error would give
    // the file.
    EXPECT_EQ(r.err, "zorvik-cli: standard output: No space left on device\n");
  }
}

// ---- free space -----------------------------------------------------------------

// A bomb of three members of 16 MiB each, and an archive of 80 KiB, against
// 64 KiB of room: refused before anything is written. test still decodes the
// bomb, storing nothing.
TEST(CliFreeSpace, WhatCannotFitIsNotWritten) {
  // Declared before the small file system mounted inside it, so it is destroyed after it; the
  // other way round, the folder would be removed with the mount still in place.
  TempDir dir;
  const ByteArray bomb = gen::BombArchive(3, 16u << 20);
  // Makes sure the bomb is one: under 400 bytes that decode to 48 MiB. The need for space can then
  // only come from the decoded sizes in the entry table, not from the size of the file.
  ASSERT_LT(bomb.size(), 400u);
  WriteText(dir.path() / "BOMB.nb6", TextOf(bomb));
  // A fixed seed gives the same noise in each run. Noise, because 80 KiB of something regular
  // could be coded small enough to fit into the 64 KiB.
  std::mt19937 rng(3);
  std::string noise(80 << 10, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  WriteText(dir.path() / "mod/DATA.ls11", "DATA.nb6\r\nDATA.000\r\n");
  WriteText(dir.path() / "mod/DATA.000", noise);
  support::SmallFileSystem small(dir.path() / "small");
  // Mounting needs rights that a build machine may not give; the case is then skipped and not
  // failed.
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteText(dir.path() / "small/keep", "old");
  // 65,536 - 4,096 = 61,440 bytes: the 3 bytes of keep cost a whole page.
  const std::uint64_t free = (64 << 10) - 4096;  // one block holds keep
  // In whole pages: the members, the index file, the journal and the new
  // folder; the archive.
  const std::uint64_t bombBytes = 3 * (16u << 20) + 3 * 4096;
  // Adding 4,095 before the integer division rounds up to whole pages: 4,096 stays 4,096 and 4,097
  // becomes 8,192. Unlike extract, build asks for nothing beyond the archive itself.
  const std::uint64_t archiveBytes = (EncodeArchive({noise}).size() + 4095) / 4096 * 4096;

  // The two messages name different things: extract the folder it was asked to make, build the
  // folder that the archive would go into.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"extract", {"extract", "BOMB.nb6", "-o", "small/out"},
       "zorvik-cli: small/out: not enough free space (needs " + Grouped(bombBytes) + " bytes, " + Grouped(free) +
           " free)\n"},
      {"build", {"build", "mod/DATA.ls11", "-o", "small/DATA.nb6"},
       "zorvik-cli: small: not enough free space (needs " + Grouped(archiveBytes) + " bytes, " + Grouped(free) +
           " free)\n"},
  };
  // Both commands run on the same mount, so the first has to leave it untouched for the free space
  // expected of the second to be right.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunCli(dir.path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Tree(dir.path() / "small"), (std::map<std::string, std::string>{{"keep", "old"}}));
  }
  // Decoding needs no room on the disk, so the same archive that could not be extracted has to
  // pass here.
  const RunResult tested = RunCli(dir.path(), {"test", "BOMB.nb6", "-v"});
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_EQ(tested.out, "BOMB.nb6: OK (3 members)\n");
}

// Space is weighed as the file system allocates it: every file in whole
// blocks (tmpfs pages of 4 KiB), a block for each new folder and one for
// the journal, an inode for each of them. Eleven members of 4097 bytes are
// 45 KiB by their sizes and 88 KiB in pages, and 10,000 members of one
// byte 10 KB and 40 MB: refused before anything is written.
TEST(CliFreeSpace, WhatCannotFitInWholeBlocksIsRefusedFirst) {
  // The archives lie outside the small file system, so their own size does not count against its
  // free space.
  TempDir dir;
  WriteText(dir.path() / "DATA.nb6", TextOf(gen::BombArchive(11, 4097)));
  // One byte a member is the extreme case for whole blocks: each takes 4,096 times its size.
  WriteText(dir.path() / "MANY.nb6", EncodeArchive(std::vector<std::string>(10000, "x")));
  // Names the two members laid down with it, so that the folder looks like what an earlier,
  // smaller extraction left.
  const std::string oldIndex = "DATA.nb6\r\nDATA.000\r\nDATA.001\r\n";
  // Eleven members of two pages are 90,112 bytes. Into small/a/b come four pages more, for the
  // index file, the journal and two folders: 106,496. Over the old extraction there is no new
  // folder, so two: 98,304; the three old files leave 53,248 free and are not counted as room to
  // be gained. For the inodes, 11 members, index file, journal and folder make 14, and of 6 the
  // root and keep take two.
  const struct {
    const char* name;
    // Mount options of the tmpfs. The row with 10,000 members raises nr_inodes so that bytes run
    // out first, and the inode row has 1 MiB so that bytes do not.
    std::string options;
    std::vector<std::string> args;
    Files before;  // in the small file system
    std::string err;
  } cases[] = {
      {"into new folders", "size=64k", {"extract", "DATA.nb6", "-o", "small/a/b"}, {{"keep", "old"}},
       "zorvik-cli: small/a/b: not enough free space (needs 106,496 bytes, 61,440 free)\n"},
      {"over an old extraction", "size=64k", {"extract", "DATA.nb6", "-f", "-o", "small"},
       {{"DATA.000", "old 0"}, {"DATA.001", "old 1"}, {"DATA.ls11", oldIndex}},
       "zorvik-cli: small: not enough free space (needs 98,304 bytes, 53,248 free)\n"},
      {"10,000 one-byte members", "size=4m,nr_inodes=20000", {"extract", "MANY.nb6", "-o", "small/out"},
       {{"keep", "old"}},  // 10,000 pages, the index file (27), the journal and the folder
       "zorvik-cli: small/out: not enough free space (needs 41,078,784 bytes, 4,190,208 free)\n"},
      {"too few inodes", "size=1m,nr_inodes=6", {"extract", "DATA.nb6", "-o", "small/out"}, {{"keep", "old"}},
       "zorvik-cli: small/out: not enough free inodes (needs 14 files, 4 free)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Mounted anew in each round, as the size and the inode count differ; the end of the round
    // destroys it before the next one uses the same folder.
    support::SmallFileSystem small(dir.path() / "small", c.options);
    if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs the right to mount)";
    for (const auto& [path, content] : c.before) WriteText(dir.path() / "small" / path, content);
    const RunResult r = RunCli(dir.path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, support::Native(c.err));
    EXPECT_EQ(Tree(dir.path() / "small"), c.before);
  }
  // The counterpart to the refusals: the 106,496 bytes that did not fit into 64 KiB fit into 1
  // MiB, so the estimate must not refuse what has room.
  support::SmallFileSystem large(dir.path() / "small", "size=1m");
  // An assertion and not a skip, because the mounts in the loop have already worked by now.
  ASSERT_TRUE(large.ok());
  const RunResult r = RunCli(dir.path(), {"extract", "DATA.nb6", "-o", "small/a/b"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Eleven members and the index file. A journal left behind in there would make it 13.
  EXPECT_EQ(Tree(dir.path() / "small").size(), 12u);
}

// ---- list --json, parsed back -------------------------------------------------

TEST(CliList, JsonParsesBackToTheEntryTable) {
  // Member 1 cannot be decoded, yet list has to succeed: it reports the entry table and does not
  // decode the streams. The last member has neither stream nor content, which is valid, unlike an
  // empty stream that claims 5 bytes.
  const std::string archive = Assemble({kGood, kCopyTooFar, {"", 0}});
  // Names that test the path from the command line into JSON: plain ASCII, several bytes a
  // character, and, where the system allows them, characters that JSON must escape and a byte that
  // is not UTF-8.
  std::vector<std::string> names{"DATA.nb6", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.n6p"};
#ifndef _WIN32
  // Windows file names hold no quote, no control character and nothing but UTF-16.
  names.insert(names.end(), {"we\"ird\\na\tme.nb6", "bad\xFFutf8.nb6"});
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    WriteText(dir.path() / platform::ToPath(name), archive);
    const RunResult r = RunCli(dir.path(), {"list", "--json", name});
    ASSERT_EQ(r.status, 0) << r.err;
    // The last argument turns exceptions off, so bad JSON gives a discarded value that the next
    // line reports with the text. ordered_json keeps the keys as they came; the plain type would
    // sort them, and the order could not be checked.
    const auto doc = nlohmann::ordered_json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    ASSERT_TRUE(doc.is_object()) << r.out;
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"archive", "members"}));
    // JSON text has to be UTF-8, so the single byte 0xFF comes back as U+FFFD, the three bytes EF
    // BF BD. The other names must come back unchanged.
    const std::string expectedName = name == "bad\xFFutf8.nb6" ? "bad\xEF\xBF\xBDutf8.nb6" : name;
    EXPECT_EQ(doc.at("archive"), expectedName);
    const auto& members = doc.at("members");
    // Index, offset, stored size and decoded size. Three members put the first stream at 312; the
    // next follow at 312 + 2 = 314 and 314 + 3 = 317.
    const std::vector<std::array<int, 4>> expected = {{0, 312, 2, 7}, {1, 314, 3, 3}, {2, 317, 0, 0}};
    ASSERT_TRUE(members.is_array());
    ASSERT_EQ(members.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& m = members[i];
      keys.clear();
      for (const auto& [key, value] : m.items()) keys.push_back(key);
      EXPECT_EQ(keys, (std::vector<std::string>{"index", "offset", "stored_size", "decoded_size", "truncated"}));
      EXPECT_EQ(m.at("index"), expected[i][0]);
      EXPECT_EQ(m.at("offset"), expected[i][1]);
      EXPECT_EQ(m.at("stored_size"), expected[i][2]);
      EXPECT_EQ(m.at("decoded_size"), expected[i][3]);
      // Says only that the stream lies within the file. Member 1 is damaged but complete, so it is
      // false there as well.
      EXPECT_EQ(m.at("truncated"), false);
    }
  }
}

// The test above would accept any spacing, so this one compares the exact text with its blanks and
// line end. A single member puts its stream at 276 + 12 = 288.
TEST(CliList, JsonKeepsTheShapeOfTheExample) {
  TempDir dir;
  WriteText(dir.path() / "A.nb6", Assemble({{"\x40", 3}}));
  const RunResult r = RunCli(dir.path(), {"list", "A.nb6", "--json"});
  EXPECT_EQ(r.out,
            "{\"archive\": \"A.nb6\", \"members\": [{\"index\": 0, \"offset\": 288, \"stored_size\": 1, "
            "\"decoded_size\": 3, \"truncated\": false}]}\n");
}

// ---- build then extract gives the member files back ---------------------------

// Members that take every path of the codec: empty, tiny, runs, noise and
// skewed bytes; written with their index file under src/.
std::vector<std::string> WriteRoundTripMembers(const fs::path& dir) {
  // The fixed seed makes the members the same in each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The empty member comes first, so a writer or reader that loses it would shift all the numbers
  // after it.
  std::vector<std::string> members = {"", "x", std::string(5000, '\0'), "hello, world\n"};
  std::string noise(70000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  members.push_back(noise);
  std::string skewed(20000, '\0');
  // About one byte in seven is drawn at random and the others are 'e': one very frequent symbol
  // among many rare ones.
  for (char& c : skewed) c = static_cast<char>(random() % 7 == 0 ? random() : 'e');
  members.push_back(skewed);
  std::string text;
  while (text.size() < 30000) text += "the archive of the member " + std::to_string(random() % 100) + "\n";
  members.push_back(text);

  std::string index = "GAME.n6p\r\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string name = "m" + std::to_string(i) + ".bin";
    WriteText(dir / "src" / name, members[i]);
    // The order of these lines is the members' order in the archive, and so gives the number that
    // extract puts into the file name: m0.bin comes back as GAME.000.
    index += name + "\r\n";
  }
  WriteText(dir / "src" / "GAME.ls11", index);
  return members;
}

// The member files that extracting an archive named base.* wrote.
void ExpectExtracted(const fs::path& folder, const std::string& base, const std::vector<std::string>& members) {
  // Goes by position, as the names the members had before the build are not brought back. The
  // number has at least three digits: 7 gives .007 and 1000 would give .1000.
  for (std::size_t i = 0; i < members.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%03zu", base.c_str(), i);
    EXPECT_EQ(ReadText(folder / name), members[i]) << folder / name;
  }
}

TEST(CliRoundTrip, BuildThenExtractGivesTheMembersBack) {
  TempDir dir;
  const std::vector<std::string> members = WriteRoundTripMembers(dir.path());
  // An assertion, since without the archive the steps after it would only repeat the same failure.
  ASSERT_EQ(RunCli(dir.path(), {"build", "src/GAME.ls11"}).status, 0);
  const RunResult r = RunCli(dir.path(), {"extract", "GAME.n6p", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectExtracted(dir.path() / "out", "GAME", members);
  // The extracted set rebuilds the same archive, at level 0 by default.
  ASSERT_EQ(RunCli(dir.path(), {"build", "out/GAME.ls11", "-o", "again.n6p"}).status, 0);
  // The second build reads GAME.000 and so on where the first read m0.bin, and writes to another
  // name. The bytes must still be equal, so neither the members' names nor the archive's may
  // influence them.
  EXPECT_EQ(ReadText(dir.path() / "again.n6p"), ReadText(dir.path() / "GAME.n6p"));
  ASSERT_EQ(RunCli(dir.path(), {"build", "out/GAME.ls11", "-l", "0", "-o", "level0.n6p"}).status, 0);
  // Naming level 0 has to give what leaving the option out gives. Changing the default level
  // breaks this line and the comparison before it.
  EXPECT_EQ(ReadText(dir.path() / "level0.n6p"), ReadText(dir.path() / "GAME.n6p"));
}

TEST(CliRoundTrip, EveryLevelRebuildsTheSameMemberFiles) {
  TempDir dir;
  const std::vector<std::string> members = WriteRoundTripMembers(dir.path());
  ASSERT_EQ(RunCli(dir.path(), {"build", "src/GAME.ls11"}).status, 0);
  ASSERT_EQ(RunCli(dir.path(), {"extract", "GAME.n6p", "-o", "out"}).status, 0);
  // The size at the default level is the measure for the others. The arrow is used without a
  // check, which relies on the build asserted above having written the file.
  const std::size_t literal = ReadText(dir.path() / "GAME.n6p")->size();
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string base = "L" + std::to_string(level), archive = base + ".n6p";
    const std::string folder = "x" + std::to_string(level);
    // Levels 1 to 9 give 1, 2, 3, 0, 1, 2, 3, 0, 1, so several thread counts are covered without a
    // second loop.
    const std::string threads = std::to_string(level % 4);  // 0 (one per core) to 3
    ASSERT_EQ(RunCli(dir.path(), {"build", "out/GAME.ls11", "--level", std::to_string(level), "-T", threads, "-o", archive}).status, 0);
    // Each level has only to beat level 0, not the level below it: the runs and the repeated text
    // leave plenty to gain, but a higher level is not promised to be smaller for every input.
    EXPECT_LT(ReadText(dir.path() / archive)->size(), literal);
    const RunResult extracted = RunCli(dir.path(), {"extract", archive, "-o", folder, "--threads", threads});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // The base is now L1 to L9, as extract takes it from the archive's own name and not from the
    // GAME of the index file it was built from.
    ExpectExtracted(dir.path() / folder, base, members);
    const RunResult listed = RunCli(dir.path(), {"list", archive});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("total"), std::string::npos) << listed.out;
    EXPECT_EQ(RunCli(dir.path(), {"test", archive, "-T", threads}).status, 0);
  }
  // One thread or several: the same archive.
  ASSERT_EQ(RunCli(dir.path(), {"build", "out/GAME.ls11", "-l", "9", "-T", "1", "-o", "one.n6p"}).status, 0);
  // More threads than the loop uses, at the highest level. The result must not depend on which
  // thread finishes first, or two machines could build different archives from the same files.
  ASSERT_EQ(RunCli(dir.path(), {"build", "out/GAME.ls11", "-l", "9", "-T", "6", "-o", "six.n6p"}).status, 0);
  EXPECT_EQ(ReadText(dir.path() / "one.n6p"), ReadText(dir.path() / "six.n6p"));
}

}  // namespace
}  // namespace zorvik::clitest
