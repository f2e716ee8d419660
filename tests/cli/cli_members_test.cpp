// zorvik-cli on single members and on a base archive: build --base, replace,
// extract of chosen members, cat and diff, run end to end. Every archive
// written must decode to the members asked for (through the codec and the
// tests' model), keep the base's header and dictionary, carry every kept
// member's stream byte for byte, and code every other one by the rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/endian.h"
#include "cli_harness.h"
#include "codec/clsLS11.h"
#include "support/ls11_model.h"
#include "support/native_path.h"
#include "support/small_file_system.h"
#include "support/stream_gen.h"
#include "support/stream_rules.h"

namespace zorvik::clitest {
namespace {



// Stands beside the harness's RowName for CliRow; the explicit template argument in the tables
// below selects this one. GoogleTest wants names that are unique within a suite and made of
// letters, digits and underscores, so the name fields have to keep to that.
template <class Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// ---- Bases ------------------------------------------------------------------------

std::uint32_t BigEndian(const std::string& a, std::size_t at) {
  // Throws instead of reading past the end, so a short archive fails the test with a message.
  // Reading the field at 280, for instance, takes at least 284 bytes.
  if (at + 4 > a.size()) throw std::out_of_range("a field past the end of the archive");
  return LoadBigEndian32(reinterpret_cast<const std::uint8_t*>(a.data()) + at);
}

// The three fields stand in the order the archive's table has them, 12 bytes an entry, each a
// big-endian 32-bit number.
struct Entry {
  std::uint32_t encSize, decSize, offset;
};
std::vector<Entry> EntriesOf(const std::string& archive) {
  std::vector<Entry> out;
  // Byte 280 is the offset field of the first entry (272 + 8), so this is where the first stream
  // starts and the table must have ended. With five members it is 336: entries are read at 272,
  // 284, 296, 308 and 320, and the next one would end at 344, past it. The count is right as long
  // as the first stream follows the table directly, which holds for the gapped base too, whose gap
  // comes later.
  const std::uint32_t end = BigEndian(archive, 280);
  for (std::size_t at = 272; at + 12 <= end; at += 12)
    out.push_back({BigEndian(archive, at), BigEndian(archive, at + 4), BigEndian(archive, at + 8)});
  return out;
}
// substr throws when the offset lies past the end, but a size that runs past it merely gives a
// shorter string.
std::string StreamOf(const std::string& archive, const Entry& e) { return archive.substr(e.offset, e.encSize); }

std::vector<std::string> Decoded(const std::string& archive) {
  const support::Outcome<MemberList> decoded = model::DecodeArchive(ByteArray(archive.begin(), archive.end()));
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. After
  // a failure the list comes back empty, and callers that index it with at() then throw.
  EXPECT_TRUE(decoded.ok()) << support::Describe(decoded);
  std::vector<std::string> out;
  if (decoded.ok())
    for (const MemberData& m : decoded.value) out.push_back(TextOf(m.Data));
  return out;
}

// Streams our encoder did not write, under a shuffled dictionary: distance-0
// tokens between literals and copies, a member cut short by its decoded size,
// one extended by it with 00 bytes, and two from the stream generator.
std::vector<gen::MemberStream> ForeignStreams() {
  std::vector<gen::MemberStream> streams;
  {
    gen::StreamWriter w;
    // The 8 below is the decoded size: the literals give 7, 9 and 200, the copies the other five
    // 9s, and the no-ops nothing.
    w.Literal(7).NoOp().Literal(9).Copy(0, 0).Copy(1, 2).NoOp().Literal(200);  // 7 9 9 9 9 9 9 200
    streams.push_back({w.Bytes(), 8});
  }
  {
    gen::StreamWriter w;
    // Ten symbols against a decoded size of 6. A kept stream must come through with all ten,
    // though the last four never show in the member's bytes; coding the member afresh would lose
    // them.
    for (unsigned s : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) w.Literal(s);
    streams.push_back({w.Flushed(), 6});  // four symbols and the padding cut off
  }
  {
    gen::StreamWriter w;
    w.Literal(40).Literal(41).Literal(42);
    streams.push_back({w.Bytes(), 9});  // three bytes, a symbol 0 of padding, then five 00
  }
  // The seed is fixed, so the members and their sizes are the same in every run. Streams of fewer
  // than four symbols are passed over.
  gen::StreamGenerator generator(20261221);
  // The tables below count on exactly five members: they name members 0 to 4, and the expected
  // messages say so in words.
  while (streams.size() < 5) {
    const gen::GeneratedStream g = generator.Valid(40);
    if (g.symbols.size() < 4) continue;
    streams.push_back({g.bytes, static_cast<std::uint32_t>(g.symbols.size())});
  }
  return streams;
}

// A permutation of all 256 byte values, so a new member can hold any byte and still be coded. The
// fixed seed gives each caller the same dictionary, which is why bases built from it compare as
// having equal dictionaries.
ls11::Dictionary ShuffledDictionary() {
  ls11::Dictionary dict;
  std::iota(dict.begin(), dict.end(), 0);
  std::shuffle(dict.begin(), dict.end(), std::mt19937(5));
  return dict;
}

// The foreign streams in the writer's layout.
const std::string& ForeignBase() {
  // Built on the first call and then kept for the whole run. The tables store pointers to these
  // strings, so they must not be temporaries. The other bases below are made in the same way.
  static const std::string bytes = TextOf(gen::LayOut(ShuffledDictionary(), ForeignStreams()));
  return bytes;
}

// The foreign streams under a dictionary that holds 0x79 twice and so
// lacks 0x7A ('z').
const std::string& BaseWithoutZ() {
  static const std::string bytes = [] {
    ls11::Dictionary dict;
    std::iota(dict.begin(), dict.end(), 0);
    // Symbol 0x7A now decodes to 0x79 as well, and no symbol gives 'z'. Streams already in the
    // archive still decode; a new member that holds a 'z' cannot be coded.
    dict[0x7A] = 0x79;
    return TextOf(gen::LayOut(dict, ForeignStreams()));
  }();
  return bytes;
}

// The same streams with seven bytes between the second and the third, a
// header that is not the writer's and bytes after the last stream.
const std::string& GappedBase() {
  static const std::string bytes = [] {
    gen::ArchiveImage image;
    image.header = {'L', 'S', '1', '1', 'g', 'a', 'm', 'e'};
    // The same dictionary as ForeignBase, and the same streams: diff has to find the two archives
    // equal although their headers and offsets are not.
    image.dict = ShuffledDictionary();
    const std::vector<gen::MemberStream> streams = ForeignStreams();
    // The first byte after the table: 272 for header and dictionary, 12 for each entry and 4 for
    // the zero word that ends the table, so 336 with five members.
    std::size_t at = 276 + 12 * streams.size();
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // From here on each offset is seven higher than in the packed layout. Entry and stream are
      // placed with the same value, so the archive stays readable.
      if (i == 2) at += 7;
      image.entries.push_back({static_cast<std::uint32_t>(streams[i].stream.size()), streams[i].decSize,
                               static_cast<std::uint32_t>(at)});
      image.Place(at, streams[i].stream);
      at += streams[i].stream.size();
    }
    // The running position now stands after the last stream, so these two bytes belong to no
    // member.
    image.Place(at, gen::Bytes({0xDE, 0xAD}));
    return TextOf(image.Bytes());
  }();
  return bytes;
}

// Twins: members 0 and 2 decode to the same bytes from other streams (the
// literals 0 1 0 1 0 1 0, and two literals and a copy).
const std::string& TwinBase() {
  // Matching by content alone is not enough here. If a rebuilt member 2 were given member 0's
  // stream, it would decode correctly and yet the archive would no longer equal the base, which
  // the twins row below asks for.
  static const std::string bytes = TextOf(gen::LayOut(
      ShuffledDictionary(),
      {{gen::Bytes({0x11, 0x10}), 7}, {gen::LiteralStream({3, 4, 5}), 3}, {gen::Bytes({0x1F, 0xE0, 0x48}), 7}}));
  return bytes;
}

// An archive of our own encoder.
const std::string& EncoderBase() {
  // Covers a short repeat, plain text, an empty member and a run of 300 equal bytes, so the
  // unchanged base also tests that a member of no bytes is kept.
  static const std::string bytes = EncodeArchive({"ABABABA", "hello, world\n", "", std::string(300, 'z')});
  return bytes;
}

// The members of a new archive: a base member's bytes (kept: its stream is
// expected) or new bytes (coded).
struct Listed {
  // When this is set, bytes is not used: the content is looked up in the base by index. Without it
  // the member counts as new, even when bytes is empty.
  std::optional<std::size_t> base;
  std::string bytes;
};
Listed Keep(std::size_t i) { return {i, {}}; }
Listed New(std::string bytes) { return {std::nullopt, std::move(bytes)}; }

// What every archive written on a base must be: the base's header and
// dictionary, the writer's layout, the listed members, kept streams copied,
// coded streams by the rules.
void ExpectRebuilt(const std::string& out, const std::string& base, const std::vector<Listed>& listed) {
  // 284 is 272 plus one entry of 12 bytes, the least EntriesOf needs to read the first offset.
  // ASSERT stops here, where the code below would throw.
  ASSERT_GE(out.size(), 284u);
  EXPECT_EQ(out.substr(0, 272), base.substr(0, 272)) << "header and dictionary";
  // The expected content comes from the model's reading of the base, not from the program under
  // test.
  const std::vector<std::string> baseMembers = Decoded(base);
  std::vector<std::string> expected;
  for (const Listed& l : listed) expected.push_back(l.base ? baseMembers.at(*l.base) : l.bytes);
  EXPECT_EQ(Decoded(out), expected) << "through the model";
  clsLS11 codec;
  // The output is decoded a second time with clsLS11. An archive that just one of the two decoders
  // accepts, or that they read differently, fails one of the comparisons.
  std::vector<std::string> fast;
  for (const MemberData& m : codec.DecodeLS11(ByteArray(out.begin(), out.end()))) fast.push_back(TextOf(m.Data));
  EXPECT_EQ(fast, expected) << "through the codec";

  const std::vector<Entry> entries = EntriesOf(out), baseEntries = EntriesOf(base);
  // The loop below uses one index for both lists, so a wrong count has to end the function.
  ASSERT_EQ(entries.size(), listed.size());
  // The writer's layout puts the first stream right after the table and its four zero bytes: one
  // member gives 288, five give 336.
  std::size_t at = 276 + 12 * entries.size();
  EXPECT_EQ(out.substr(272 + 12 * entries.size(), 4), std::string(4, '\0'));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    // at is the sum of all stream sizes so far, so this check leaves no room for a gap, an overlap
    // or another order. A gap in the base is therefore closed in the output.
    EXPECT_EQ(entries[k].offset, at);
    at += entries[k].encSize;
    const std::string stream = StreamOf(out, entries[k]);
    if (listed[k].base) {
      const Entry& b = baseEntries.at(*listed[k].base);
      EXPECT_EQ(stream, StreamOf(base, b)) << "a kept stream is copied";
      // Comparing the bytes alone would miss a wrong decoded size, and in the foreign streams that
      // size cuts a member short or extends it with zeros.
      EXPECT_EQ(entries[k].decSize, b.decSize);
    } else {
      // A coded member need not match a particular stream, as the level may change it; it must
      // walk to its decoded size without a fault. The content was compared above.
      EXPECT_EQ(rules::WalkStream(ByteArray(stream.begin(), stream.end()), entries[k].decSize).fault, "");
    }
  }
  // With the offsets checked in the loop, this also rules out trailing bytes such as the two at
  // the end of GappedBase.
  EXPECT_EQ(out.size(), at) << "nothing after the last stream";
}

// A folder with base.nb6 and mod/ holding the listed members as files and
// the index file mod/DATA.ls11 naming them.
void WriteMod(const TempDir& dir, const std::string& base, const std::vector<Listed>& listed) {
  WriteText(dir.path() / "base.nb6", base);
  const std::vector<std::string> baseMembers = Decoded(base);
  // The first line names the archive, and each line after it one member file, in archive order.
  // Lines end in CR LF.
  std::string index = "DATA.nb6\r\n";
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const std::string name = "m" + std::to_string(k);
    // Kept members are written out as plain decoded bytes. Nothing in the folder says which ones
    // are old, so the program has to recognise them by comparing content with the base.
    WriteText(dir.path() / "mod" / name, listed[k].base ? baseMembers.at(*listed[k].base) : listed[k].bytes);
    index += name + "\r\n";
  }
  WriteText(dir.path() / "mod/DATA.ls11", index);
}

// ---- build --base ------------------------------------------------------------------

struct RebuildCase {
  const char* name;
  // Points at one of the static strings above, which outlive the tests.
  const std::string* base;
  std::vector<Listed> listed;
  std::vector<std::string> extraArgs;
  bool sameAsBase;      // the output is the base byte for byte
  // Standard output must equal this text plus the archive's name, so it has to list every line in
  // the order printed.
  std::string verbose;  // the -v lines before the archive's name
};

void PrintTo(const RebuildCase& c, std::ostream* os) { *os << c.name; }

class BuildOnBase : public testing::TestWithParam<RebuildCase> {};

TEST_P(BuildOnBase, KeepsEveryStreamItCanAndCodesTheRest) {
  const RebuildCase& c = GetParam();
  TempDir dir;
  WriteMod(dir, *c.base, c.listed);
  std::vector<std::string> args = {"build", "-v", "--base", "base.nb6", "mod/DATA.ls11", "-o", "out.nb6"};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  const RunResult r = RunCli(dir.path(), args);
  // ASSERT, since without a successful run there is no archive to examine below.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.verbose + "out.nb6\n");
  const std::string out = ReadText(dir.path() / "out.nb6").value_or("");
  ExpectRebuilt(out, *c.base, c.listed);
  // A stronger check than ExpectRebuilt, which a correct archive in the normal layout passes even
  // when the base had a gap.
  if (c.sameAsBase) {
    EXPECT_EQ(out, *c.base);
  }
}

// Expected for both rows on GappedBase, kept members or not, because the output is packed while
// that base is not.
const std::string kLayoutNotKept =
    "layout of base.nb6 not kept: its streams are not back to back in table order; the kept ones are copied as they "
    "are\n";

// Reading a row: the position in the list is the member's new index, and the number in Keep is its
// index in the base. The -v counts go by members of the output, so a base of four with one member
// listed twice reports five kept. File names such as m3 come from WriteMod and carry the new
// index. In the level 9 row the length limit is the value limit plus 3: 1,650 + 3 = 1,653.
INSTANTIATE_TEST_SUITE_P(
    Cli, BuildOnBase,
    testing::Values(
        RebuildCase{"unchanged_encoder_base", &EncoderBase(), {Keep(0), Keep(1), Keep(2), Keep(3)}, {}, true,
                    "kept 4 members of base.nb6, coded 0\n"},
        RebuildCase{"unchanged_foreign_base", &ForeignBase(), {Keep(0), Keep(1), Keep(2), Keep(3), Keep(4)}, {}, true,
                    "kept 5 members of base.nb6, coded 0\n"},
        RebuildCase{"unchanged_base_with_twins", &TwinBase(), {Keep(0), Keep(1), Keep(2)}, {}, true,
                    "kept 3 members of base.nb6, coded 0\n"},
        RebuildCase{"unchanged_base_with_a_gap", &GappedBase(), {Keep(0), Keep(1), Keep(2), Keep(3), Keep(4)}, {},
                    false, "kept 5 members of base.nb6, coded 0\n" + kLayoutNotKept},
        RebuildCase{"one_member_changed", &ForeignBase(), {Keep(0), New("a new member"), Keep(2), Keep(3), Keep(4)},
                    {}, false, "kept 4 members of base.nb6, coded 1\ncoded member 1: m1\n"},
        RebuildCase{"one_member_changed_at_level_9", &ForeignBase(),
                    {Keep(0), Keep(1), Keep(2), New(std::string(500, 'q') + "tail"), Keep(4)}, {"-l", "9"}, false,
                    "copies within base.nb6: distance at most 987, length at most 1,653, values at most 1,650, codes "
                    "of at most 20 bits\nkept 4 members of base.nb6, coded 1\ncoded member 3: m3\n"},
        RebuildCase{"one_member_moved", &ForeignBase(), {Keep(0), Keep(3), Keep(1), Keep(2), Keep(4)}, {}, false,
                    "kept 5 members of base.nb6, coded 0\n"},
        RebuildCase{"one_member_duplicated", &EncoderBase(), {Keep(0), Keep(1), Keep(1), Keep(2), Keep(3)}, {},
                    false, "kept 5 members of base.nb6, coded 0\n"},
        RebuildCase{"a_member_added_at_the_end", &GappedBase(),
                    {Keep(0), Keep(1), Keep(2), Keep(3), Keep(4), New(std::string("\x00\x01\x02", 3))}, {}, false,
                    "kept 5 members of base.nb6, coded 1\ncoded member 5: m5\n" + kLayoutNotKept},
        RebuildCase{"a_member_removed", &EncoderBase(), {Keep(0), Keep(2), Keep(3)}, {}, false,
                    "kept 3 members of base.nb6, coded 0\n"},
        RebuildCase{"an_empty_member_added", &ForeignBase(), {Keep(4), New("")}, {}, false,
                    "kept 1 member of base.nb6, coded 1\ncoded member 1: m1\n"}),
    RowName<RebuildCase>);

// ---- replace -----------------------------------------------------------------------

struct ReplaceCase {
  const char* name;
  std::vector<std::string> args;  // after "replace"; FILE is new.bin, holding kNew
  // With no -o this is base.nb6 itself, and the test then skips the check that the base is
  // untouched.
  std::string written;            // the archive that changes: base.nb6 or another
  // Has to agree with the member chosen in args, whether that is given as a number or as a name.
  std::size_t member;
};
const std::string kNew = "the new bytes of a member";

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class Replace : public testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, OneMemberNewTheOthersStreamsKept) {
  const ReplaceCase& c = GetParam();
  // Both layouts are tried, each in a folder of its own, because the in-place rows overwrite
  // base.nb6.
  for (const std::string* base : {&ForeignBase(), &GappedBase()}) {
    TempDir dir;
    WriteText(dir.path() / "base.nb6", *base);
    WriteText(dir.path() / "new.bin", kNew);
    std::vector<std::string> args = {"replace"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunCli(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<Listed> listed;
    // Expects each stream but one to be the base's own. Changing a single member must not cause
    // the others to be coded again, nor their decoded sizes to change.
    for (std::size_t i = 0; i < EntriesOf(*base).size(); ++i) listed.push_back(i == c.member ? New(kNew) : Keep(i));
    ExpectRebuilt(ReadText(dir.path() / c.written).value_or(""), *base, listed);
    // With -o the archive being read must come through unaltered.
    if (c.written != "base.nb6") {
      EXPECT_EQ(ReadText(dir.path() / "base.nb6"), *base);
    }
  }
}

// A member can be named by its number or by the name extract gives its file: the archive's name
// without the extension, then three digits, so base.000 is member 0.
INSTANTIATE_TEST_SUITE_P(
    Cli, Replace,
    testing::Values(ReplaceCase{"in_place", {"base.nb6", "2", "new.bin"}, "base.nb6", 2},
                    ReplaceCase{"the_first_by_its_extraction_name", {"base.nb6", "base.000", "new.bin"}, "base.nb6", 0},
                    ReplaceCase{"the_last_at_level_9", {"base.nb6", "4", "new.bin", "-l", "9"}, "base.nb6", 4},
                    ReplaceCase{"elsewhere", {"base.nb6", "1", "new.bin", "-o", "mod.nb6"}, "mod.nb6", 1}),
    RowName<ReplaceCase>);

TEST(CliReplace, TheMembersOwnBytesGiveTheArchiveBack) {
  TempDir dir;
  WriteText(dir.path() / "base.nb6", ForeignBase());
  // Member 3 comes from the stream generator. Its bytes are unchanged, so its stream should be
  // recognised and kept, which gives back the whole base.
  WriteText(dir.path() / "same.bin", Decoded(ForeignBase()).at(3));
  const RunResult r = RunCli(dir.path(), {"replace", "-v", "base.nb6", "3", "same.bin", "-o", "out.nb6"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Although -v is given, the archive's name is all that is printed here.
  EXPECT_EQ(r.out, "out.nb6\n");
  EXPECT_EQ(ReadText(dir.path() / "out.nb6"), ForeignBase());
}

// ---- extract MEMBER..., cat ----------------------------------------------------------

struct ChosenCase {
  const char* name;
  // The selectors as typed on the command line: numbers, ranges or extraction names, in any order
  // and overlapping if need be.
  std::vector<std::string> members;
  // The indices expected on disk, in ascending order, because the test compares the printed names
  // in this order too.
  std::vector<std::size_t> written;
};

void PrintTo(const ChosenCase& c, std::ostream* os) { *os << c.name; }

class ExtractChosen : public testing::TestWithParam<ChosenCase> {};

TEST_P(ExtractChosen, WritesThoseUnderTheirNamesAndNoIndexFile) {
  const ChosenCase& c = GetParam();
  TempDir dir;
  WriteText(dir.path() / "DATA.nb6", ForeignBase());
  // An index file and a member file from an earlier extraction stay as they are.
  WriteText(dir.path() / "DATA/DATA.ls11", "edited");
  // Member 4 is in none of the rows, so this file must neither be replaced nor stop the run, even
  // though -f is not given.
  WriteText(dir.path() / "DATA/DATA.004", "edited");
  std::vector<std::string> args = {"extract", "-v", "DATA.nb6"};
  args.insert(args.end(), c.members.begin(), c.members.end());
  const RunResult r = RunCli(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> members = Decoded(ForeignBase());
  // Starts with the files already there. An index file written by the program would replace the
  // edited one and show up as a difference.
  Files expected = {{"DATA.nb6", ForeignBase()}, {"DATA/DATA.ls11", "edited"}, {"DATA/DATA.004", "edited"}};
  std::string names;
  for (std::size_t i : c.written) {
    // The fixed two zeros suit indices of one digit, which is enough for five members.
    const std::string name = "DATA/DATA.00" + std::to_string(i);
    expected[name] = members.at(i);
    names += support::Native(name) + "\n";
  }
  EXPECT_EQ(Tree(dir.path()), expected);
  EXPECT_EQ(r.out, names);
}

// The overlap row selects 3, then 0 and 1, then 1 to 3, then 1 again as 001. Each member is still
// written and printed once, from 0 to 3.
INSTANTIATE_TEST_SUITE_P(Cli, ExtractChosen,
                         testing::Values(ChosenCase{"one_number", {"2"}, {2}},
                                         ChosenCase{"a_range", {"1-3"}, {1, 2, 3}},
                                         ChosenCase{"names_in_any_order", {"DATA.003", "DATA.000"}, {0, 3}},
                                         ChosenCase{"overlaps_once_each_in_order", {"3", "0-1", "1-3", "001"}, {0, 1, 2, 3}}),
                         RowName<ChosenCase>);

TEST(CliExtractChosen, RefusesAMemberFileThatExistsWithoutForce) {
  TempDir dir;
  WriteText(dir.path() / "DATA.nb6", ForeignBase());
  WriteText(dir.path() / "DATA/DATA.002", "edited");
  const RunResult refused = RunCli(dir.path(), {"extract", "DATA.nb6", "1-2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "zorvik-cli: " + support::Native("DATA/DATA.002") + ": already exists (use -f to replace it)\n");
  // Member 1 was free to be written but must be missing as well: one file in the way holds back
  // the whole command, not just its own member.
  EXPECT_EQ(Tree(dir.path()), (Files{{"DATA.nb6", ForeignBase()}, {"DATA/DATA.002", "edited"}}));
  // The -o names the same folder the first run would have used, so -f is what lets this one
  // succeed.
  const RunResult forced = RunCli(dir.path(), {"extract", "-f", "DATA.nb6", "2", "-o", "DATA"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadText(dir.path() / "DATA/DATA.002"), Decoded(ForeignBase()).at(2));
}

TEST(CliCat, OneMemberToStandardOutput) {
  TempDir dir;
  WriteText(dir.path() / "DATA.nb6", ForeignBase());
  const std::vector<std::string> members = Decoded(ForeignBase());
  // Spelling out the pair type in the first element fixes the list's type, so the shorter elements
  // after it convert to it.
  for (const auto& [selector, i] : {std::pair<std::string, std::size_t>{"0", 0}, {"DATA.002", 2}, {"4", 4}}) {
    SCOPED_TRACE(selector);
    const RunResult r = RunCli(dir.path(), {"cat", "DATA.nb6", selector});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The output must be the member's bytes exactly, with no newline added at the end.
    EXPECT_EQ(r.out, members.at(i));
  }
}

// ---- diff ----------------------------------------------------------------------------

struct DiffCase {
  const char* name;
  Files files;
  std::vector<std::string> args;  // after "diff"
  // As with cmp: 0 when the members are equal, 1 when something differs, 2 when the comparison
  // could not be made.
  int status;
  std::string out;
  std::string err;  // the whole of standard error
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class Diff : public testing::TestWithParam<DiffCase> {};

TEST_P(Diff, PrintsTheMembersThatDifferAndExitsAsCmp) {
  const DiffCase& c = GetParam();
  TempDir dir;
  for (const auto& [path, content] : c.files) WriteText(dir.path() / path, content);
  std::vector<std::string> args = {"diff"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // One thread and three must print the same text in the same order, so neither the lines nor an
  // error message may depend on which thread finishes first.
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> withThreads = args;
    withThreads.insert(withThreads.end(), {"-T", threads});
    const RunResult r = RunCli(dir.path(), withThreads);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // diff reads only; the folder must hold just the files it started with.
  EXPECT_EQ(Tree(dir.path()), c.files);
}

// The foreign base re-coded by our encoder, its member 1 changed (same size)
// and member 3 made longer, and its last member gone.
const std::string& EditedForeign() {
  static const std::string bytes = [] {
    std::vector<std::string> members = Decoded(ForeignBase());
    // Flipping the lowest bit always yields another byte, so the member differs whatever it held,
    // while its size stays the same. Size alone therefore cannot reveal the change.
    members[1][0] = static_cast<char>(members[1][0] ^ 1);
    members[3] += "more";
    members.pop_back();
    // Members 0 and 2 are coded afresh with their old content. diff must leave them out, since it
    // compares decoded bytes and not streams.
    return EncodeArchive(members);
  }();
  return bytes;
}

// Sizes are looked up because those of members 3 and 4 depend on the generator. Member 1 has 6
// bytes, so Sizes(1, " -> ") + Sizes(1, " bytes\n") reads "6 -> 6 bytes".
std::string Sizes(std::size_t i, const std::string& sep) {
  return std::to_string(Decoded(ForeignBase()).at(i).size()) + sep;
}

std::string IndexOf(std::size_t count) {
  std::string index = "DATA.nb6\r\n";
  // Good for up to ten members, as the two zeros are fixed.
  for (std::size_t i = 0; i < count; ++i) index += "DATA.00" + std::to_string(i) + "\r\n";
  return index;
}

// The extraction of the foreign base, member 2 changed and a member added.
Files EditedExtraction() {
  // Six names are listed, indices 0 to 5, though the base has five members; the sixth is the one
  // diff reports as only in B.
  Files files = {{"DATA.nb6", ForeignBase()}, {"DATA/DATA.ls11", IndexOf(6)}};
  const std::vector<std::string> members = Decoded(ForeignBase());
  for (std::size_t i = 0; i < members.size(); ++i) files["DATA/DATA.00" + std::to_string(i)] = members[i];
  // Seven bytes in place of nine, so the expected line reads "9 -> 7 bytes".
  files["DATA/DATA.002"] = "changed";
  files["DATA/DATA.005"] = "added";
  return files;
}

// The table of a one-member archive ends at 272 + 12 + 4 = 288. Cutting at 289 leaves a single
// byte of a two-byte stream, which is why the messages below speak of byte 290 and a file ending
// at 289.
const std::string kBroken = EncodeArchive({"ABABABA"}).substr(0, 289);  // its stream runs past the end

// Changed members and those gone from B go by A's naming (a.001), those only in B by B's (b.001).
// An index file has no dictionary: the text output then says nothing about one, and the JSON gives
// null instead of true or false. In the row members_only_in_b the letters x, y and z occur equally
// often within each archive, and no dictionary line is expected. For the error rows standard
// output must stay empty, so nothing may be printed before both sides have been read.
INSTANTIATE_TEST_SUITE_P(
    Cli, Diff,
    testing::Values(
        DiffCase{"the_same_archive", {{"a.nb6", ForeignBase()}, {"b.nb6", ForeignBase()}}, {"a.nb6", "b.nb6"}, 0,
                 "", ""},
        DiffCase{"the_same_members_in_another_layout", {{"a.nb6", ForeignBase()}, {"b.nb6", GappedBase()}},
                 {"a.nb6", "b.nb6"}, 0, "", ""},
        DiffCase{"members_changed_and_gone_and_the_dictionary",
                 {{"a.nb6", ForeignBase()}, {"b.nb6", EditedForeign()}},
                 {"a.nb6", "b.nb6"},
                 1,
                 "1 a.001 changed: " + Sizes(1, " -> ") + Sizes(1, " bytes\n") + "3 a.003 changed: " + Sizes(3, " -> ") +
                     std::to_string(Decoded(ForeignBase()).at(3).size() + 4) + " bytes\n4 a.004 only in A: " +
                     Sizes(4, " bytes\n") + "dictionaries differ\n",
                 ""},
        DiffCase{"members_only_in_b", {{"a.nb6", EncodeArchive({"xyz"})}, {"b.nb6", EncodeArchive({"xyz", "", "zy", "x"})}},
                 {"a.nb6", "b.nb6"}, 1, "1 b.001 only in B: 0 bytes\n2 b.002 only in B: 2 bytes\n3 b.003 only in B: 1 byte\n", ""},
        DiffCase{"an_index_file_and_its_member_files", EditedExtraction(), {"DATA.nb6", "DATA/DATA.ls11"}, 1,
                 "2 DATA.002 changed: " + Sizes(2, " -> ") + "7 bytes\n5 DATA.005 only in B: 5 bytes\n", ""},
        DiffCase{"json", {{"a.nb6", EncodeArchive({"x", "abc"})}, {"b.nb6", EncodeArchive({"x", "abd", "q"})}},
                 {"--json", "a.nb6", "b.nb6"}, 1,
                 "{\"a\": \"a.nb6\", \"b\": \"b.nb6\", \"same\": false, \"dictionaries_differ\": true, \"members\": "
                 "[{\"index\": 1, \"name\": \"a.001\", \"change\": \"changed\", \"size_a\": 3, \"size_b\": 3}, "
                 "{\"index\": 2, \"name\": \"b.002\", \"change\": \"only in B\", \"size_b\": 1}]}\n",
                 ""},
        DiffCase{"json_the_same", {{"a.nb6", ForeignBase()}, {"b.nb6", GappedBase()}}, {"--json", "a.nb6", "b.nb6"},
                 0,
                 "{\"a\": \"a.nb6\", \"b\": \"b.nb6\", \"same\": true, \"dictionaries_differ\": false, "
                 "\"members\": []}\n",
                 ""},
        DiffCase{"json_an_index_file_has_no_dictionary",
                 {{"a.nb6", EncodeArchive({"x"})}, {"i.ls11", "a.nb6\r\nm\r\n"}, {"m", "y"}},
                 {"--json", "a.nb6", "i.ls11"}, 1,
                 "{\"a\": \"a.nb6\", \"b\": \"i.ls11\", \"same\": false, \"dictionaries_differ\": null, "
                 "\"members\": [{\"index\": 0, \"name\": \"a.000\", \"change\": \"changed\", \"size_a\": 1, \"size_b\": 1}]}\n",
                 ""},
        DiffCase{"a_broken_archive", {{"a.nb6", ForeignBase()}, {"b.nb6", kBroken}}, {"a.nb6", "b.nb6"}, 2, "",
                 "zorvik-cli: b.nb6: truncated: member 0's stream runs to byte 290, the file ends at 289\n"},
        DiffCase{"a_is_an_index_file", {{"a.ls11", "a.nb6\r\nm\r\n"}, {"m", "x"}, {"b.nb6", EncodeArchive({"x"})}},
                 {"a.ls11", "b.nb6"}, 2, "",
                 "zorvik-cli: a.ls11: is an index file; A must be an archive (B may be an index file)\n"},
        DiffCase{"a_missing_archive", {{"a.nb6", ForeignBase()}}, {"a.nb6", "b.nb6"}, 2, "",
                 "zorvik-cli: b.nb6: No such file or directory\n"},
        DiffCase{"an_index_files_member_missing",
                 {{"a.nb6", ForeignBase()}, {"DATA/DATA.ls11", "DATA.nb6\r\nDATA.000\r\n"}},
                 {"a.nb6", "DATA/DATA.ls11"}, 2, "",
                 "zorvik-cli: DATA/DATA.ls11: line 2: DATA/DATA.000: No such file or directory\n"}),
    RowName<DiffCase>);

// ---- Bad input: a clear message, nothing written ----------------------------------------

// The table's short form of a row: nothing written, nothing on standard
// output.
struct BadCase {
  const char* name;
  Files files;
  std::vector<std::string> args;
  int status;
  // May stop short where the rest is the system's own wording, as in the row that gives a folder
  // for the base.
  std::string err;  // how standard error starts
  // The values follow the order of CliRow's fields. The first empty string sets out, so RunRow
  // demands an empty standard output, whereas an unset one would go unchecked. The empty changes
  // mean the folder must stay as it was, and the empty detail means no second run with -v. With
  // status 2 RunRow also looks for the hint to run --help.
  operator CliRow() const { return {name, files, args, status, "", "", {}, err, "", {}}; }
};

// The parameter type is CliRow; the BadCase rows in the table convert to it on the way in.
class BadInput : public testing::TestWithParam<CliRow> {};

TEST_P(BadInput, IsRefusedAndWritesNothing) { RunRow(GetParam()); }

Files ModOf(const std::string& base) {
  Files files = {{"base.nb6", base}, {"mod/DATA.ls11", "DATA.nb6\r\nm0\r\nm1\r\n"}, {"new.bin", "new"}};
  // The 'z' matters: on BaseWithoutZ this is the member reported as holding the byte 0x7A. On the
  // other bases the content makes no difference.
  files["mod/m0"] = "zero";
  files["mod/m1"] = "one";
  return files;
}

// Status 1 stands for trouble with a file or its content, 2 for a command that asks for something
// the archive does not have. base.1000 is well formed and so out of range, while base.01 has too
// few digits and names no member. The 23-digit number does not fit in 64 bits and must still be
// reported as typed, not wrapped round to a valid index.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadInput,
    testing::Values(
        BadCase{"build_on_a_broken_base", ModOf(kBroken), {"build", "--base", "base.nb6", "mod/DATA.ls11"}, 1,
                "zorvik-cli: base.nb6: truncated: member 0's stream runs to byte 290, the file ends at 289\n"},
        BadCase{"build_on_a_base_whose_dictionary_lacks_a_byte", ModOf(BaseWithoutZ()),
                {"build", "--base", "base.nb6", "mod/DATA.ls11"}, 1,
                "zorvik-cli: mod/DATA.ls11: member 0 holds the byte 0x7A, which the dictionary of base.nb6 lacks (it "
                "holds some bytes twice); build without --base for a dictionary of every byte\n"},
        BadCase{"replace_with_a_byte_the_dictionary_lacks", With(ModOf(BaseWithoutZ()), {{"new.bin", "fizz"}}),
                {"replace", "base.nb6", "1", "new.bin"}, 1,
                "zorvik-cli: new.bin: member 1 holds the byte 0x7A, which the dictionary of base.nb6 lacks (it holds "
                "some bytes twice); extract base.nb6 and build it anew for a dictionary of every byte\n"},
        BadCase{"build_on_a_base_too_short_for_a_header", ModOf("LS11"),
                {"build", "--base", "base.nb6", "mod/DATA.ls11"}, 1,
                "zorvik-cli: base.nb6: not an LS11 archive (4 bytes; an archive has at least 284)\n"},
        BadCase{"build_on_a_missing_base", ModOf(ForeignBase()), {"build", "--base", "nope.nb6", "mod/DATA.ls11"}, 1,
                "zorvik-cli: nope.nb6: No such file or directory\n"},
        BadCase{"build_on_a_folder", ModOf(ForeignBase()), {"build", "--base", "mod", "mod/DATA.ls11"}, 1,
                "zorvik-cli: mod: "},
        BadCase{"build_on_a_base_with_a_member_file_missing",
                [] {
                  Files f = ModOf(ForeignBase());
                  f["mod/DATA.ls11"] += "m2\r\n";
                  return f;
                }(),
                {"build", "--base", "base.nb6", "mod/DATA.ls11"}, 1,
                "zorvik-cli: mod/DATA.ls11: line 4: mod/m2: No such file or directory\n"},
        BadCase{"replace_a_member_past_the_end", ModOf(ForeignBase()), {"replace", "base.nb6", "5", "new.bin"}, 2,
                "zorvik-cli: replace: member 5 is out of range (the archive has 5 members: 0 to 4)\n"},
        BadCase{"replace_a_name_past_the_end", ModOf(ForeignBase()), {"replace", "base.nb6", "base.1000", "new.bin"},
                2, "zorvik-cli: replace: member base.1000 is out of range (the archive has 5 members: 0 to 4)\n"},
        BadCase{"replace_not_a_member", ModOf(ForeignBase()), {"replace", "base.nb6", "base.01", "new.bin"}, 2,
                "zorvik-cli: replace: 'base.01' names no member (a number as 'list' prints it, or a name such as "
                "base.003)\n"},
        BadCase{"replace_with_a_missing_file", ModOf(ForeignBase()), {"replace", "base.nb6", "1", "gone.bin"}, 1,
                "zorvik-cli: gone.bin: No such file or directory\n"},
        BadCase{"replace_in_a_broken_archive", ModOf(kBroken), {"replace", "base.nb6", "0", "new.bin"}, 1,
                "zorvik-cli: base.nb6: truncated: member 0's stream runs to byte 290, the file ends at 289\n"},
        BadCase{"replace_into_an_archive_that_exists", With(ModOf(ForeignBase()), {{"out.nb6", "old"}}),
                {"replace", "base.nb6", "0", "new.bin", "-o", "out.nb6"}, 1,
                "zorvik-cli: out.nb6: already exists (use -f to replace it)\n"},
        BadCase{"extract_a_member_past_the_end", ModOf(ForeignBase()), {"extract", "base.nb6", "0", "3-5"}, 2,
                "zorvik-cli: extract: the range 3-5 runs past the last member (the archive has 5 members: 0 to 4)\n"},
        BadCase{"extract_a_range_backwards", ModOf(ForeignBase()), {"extract", "base.nb6", "3-1"}, 2,
                "zorvik-cli: extract: the range 3-1 runs backwards\n"},
        BadCase{"extract_a_broken_member", ModOf(kBroken), {"extract", "base.nb6", "0"}, 1,
                "zorvik-cli: base.nb6: truncated: member 0's stream runs to byte 290, the file ends at 289\n"},
        BadCase{"cat_a_member_past_the_end", ModOf(ForeignBase()), {"cat", "base.nb6", "99999999999999999999999"}, 2,
                "zorvik-cli: cat: member 99999999999999999999999 is out of range (the archive has 5 members: 0 to 4)\n"},
        BadCase{"cat_a_range", ModOf(ForeignBase()), {"cat", "base.nb6", "1-2"}, 2,
                "zorvik-cli: cat: '1-2' names no member (a number as 'list' prints it, or a name such as base.003)\n"},
        BadCase{"cat_a_broken_member", ModOf(kBroken), {"cat", "base.nb6", "0"}, 1,
                "zorvik-cli: base.nb6: truncated: member 0's stream runs to byte 290, the file ends at 289\n"}),
    RowName<CliRow>);

// ---- Free space: what cannot fit is not written -------------------------------------------

TEST(CliMembersFreeSpace, EveryCommandThatWritesWeighsItFirst) {
  TempDir dir;
  std::mt19937 rng(9);
  // 80 << 10 is 81,920 bytes. Random bytes hardly compress, so the coded member stays about as
  // large as the input; a run of zeros would shrink to almost nothing and could fit.
  std::string noise(80 << 10, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  WriteText(dir.path() / "base.nb6", ForeignBase());
  WriteText(dir.path() / "BOMB.nb6", TextOf(gen::BombArchive(2, 16u << 20)));
  WriteText(dir.path() / "noise.bin", noise);
  WriteText(dir.path() / "mod/DATA.ls11", "DATA.nb6\r\nm0\r\n");
  WriteText(dir.path() / "mod/m0", noise);
  // Declared after dir and so destroyed before it, which lets the small file system go before the
  // folder that holds it.
  support::SmallFileSystem small(dir.path() / "small");
  // Mounting needs rights that not every machine grants the tests, so the case is skipped there,
  // not failed.
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Written after the mount, since a file put there earlier would be hidden beneath it. It shows
  // that a refused command leaves existing files alone.
  WriteText(dir.path() / "small/keep", "old");
  const std::vector<std::vector<std::string>> commands = {
      {"replace", "base.nb6", "1", "noise.bin", "-o", "small/out.nb6"},
      {"build", "--base", "base.nb6", "mod/DATA.ls11", "-o", "small/out.nb6"},
      {"extract", "BOMB.nb6", "1", "-o", "small/out"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunCli(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": not enough free space (needs "), std::string::npos) << r.err;
    // Nothing may be left beside keep, neither a partial output nor a temporary file. This also
    // gives the next command the same free space to weigh. Tree lists regular files, so an empty
    // folder would not count.
    EXPECT_EQ(Tree(dir.path() / "small"), (std::map<std::string, std::string>{{"keep", "old"}}));
  }
}

}  // namespace
}  // namespace zorvik::clitest
