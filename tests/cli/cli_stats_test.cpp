// zorvik-cli list --stats and the limits of build and replace, end to end:
// the statistics of generated streams against the tests' model, a broken
// member reported as test reports it, and archives coded within an
// original's limits (--base, --within, --max-distance, --max-length).

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli_harness.h"
#include "codec/clsLS11.h"
#include "support/ls11_model.h"
#include "support/stream_gen.h"

namespace zorvik::clitest {
namespace {

using gen::MemberStream;
using gen::StreamWriter;

std::string AsText(const ByteArray& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The JSON fields of one member (or of the total) as the model sees them.
void ExpectFields(const nlohmann::json& got, const StreamStats& want) {
  const std::pair<const char*, std::uint64_t> fields[] = {
      {"stored_size", want.storedBytes},         {"decoded_size", want.decodedBytes},
      {"literals", want.literals},               {"copies", want.copies},
      {"no_op_tokens", want.noOps},              {"copied_bytes", want.copiedBytes},
      {"longest_distance", want.longestDistance}, {"longest_copy_length", want.longestCopy},
      {"largest_value", want.largestValue},       {"longest_code_bits", want.longestCode},
      {"largest_copy_value", want.largestCopyValue}, {"longest_copy_code_bits", want.longestCopyCode}};
  for (const auto& [name, value] : fields) EXPECT_EQ(got.at(name), value) << name;
  if (want.decodedBytes == 0) {
    EXPECT_TRUE(got.at("copied_share").is_null());
    EXPECT_TRUE(got.at("bits_per_byte").is_null());
  } else {
    EXPECT_NEAR(got.at("copied_share").get<double>(), double(want.copiedBytes) / double(want.decodedBytes), 1e-4);
    EXPECT_NEAR(got.at("bits_per_byte").get<double>(), 8.0 * double(want.storedBytes) / double(want.decodedBytes),
                1e-4);
  }
}

// A stream of `literals` literals (symbol 1), then the tokens `more` writes.
template <class More>
MemberStream Stream(std::size_t literals, std::uint32_t decSize, More more) {
  StreamWriter w;
  for (std::size_t i = 0; i < literals; ++i) w.Literal(1);
  more(w);
  return {w.Flushed(), decSize};
}

struct StatsCase {
  const char* name;
  std::vector<MemberStream> members;
};

void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }

std::vector<StatsCase> StatsCases() {
  // Copies at the first and last distance of each code length of 256 + d,
  // after a run long enough for the farthest.
  const MemberStream classes = Stream(1, 70000, [](StreamWriter& w) {
    w.Copy(1, 65600);
    for (unsigned k = 8; k <= 15; ++k) {
      const std::uint64_t first = (std::uint64_t{1} << k) - 2, last = (std::uint64_t{2} << k) - 3;
      w.Copy(first > 256 ? first - 256 : 1, 0).Copy(last - 256, 1);
    }
    w.Literal(0);
  });
  // The longest codes: a length value of 2^20 (42 bits) and symbol 255.
  const MemberStream longest = Stream(2, 1 << 21, [](StreamWriter& w) {
    w.Literal(255).Copy(2, std::uint64_t{1} << 20).Copy(300000, 5);
  });
  const MemberStream noOps = Stream(3, 9, [](StreamWriter& w) {
    w.NoOp().Literal(4).NoOp().NoOp().Copy(2, 1).NoOp();
  });
  // Cut short: the copy that crosses the decoded size counts, what follows
  // it does not.
  const MemberStream cut = Stream(4, 6, [](StreamWriter& w) { w.Copy(3, 5).Literal(7).Copy(1, 2000); });
  // Extended: fewer symbols than the decoded size.
  const MemberStream extended = Stream(5, 40, [](StreamWriter& w) { w.Copy(5, 0); });
  std::vector<MemberStream> generated;
  gen::StreamGenerator g(29);
  while (generated.size() < 12) {
    const gen::GeneratedStream s = g.Valid(80);
    if (s.known && !s.symbols.empty()) generated.push_back({s.bytes, static_cast<std::uint32_t>(s.symbols.size())});
  }
  return {
      {"copies_of_every_distance_class", {classes, noOps}},
      {"the_longest_codes", {longest, extended}},
      {"no_op_tokens", {noOps}},
      {"members_cut_short_and_extended", {cut, extended, cut}},
      {"an_empty_member", {Stream(0, 0, [](StreamWriter&) {}), Stream(3, 0, [](StreamWriter& w) { w.Copy(1, 9); })}},
      {"generated_streams", generated},
  };
}

class ListStats : public testing::TestWithParam<StatsCase> {};

TEST_P(ListStats, AgreesWithTheModel) {
  const StatsCase& c = GetParam();
  TempDir dir;
  WriteText(dir.path() / "DATA.nb6", AsText(gen::LayOut(gen::IdentityDictionary(), c.members)));
  const RunResult r = RunCli(dir.path(), {"list", "--stats", "--json", "-T", "3", "DATA.nb6"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.at("members").size(), c.members.size());
  StreamStats total;
  for (std::size_t i = 0; i < c.members.size(); ++i) {
    SCOPED_TRACE("member " + std::to_string(i));
    const StreamStats want = model::Stats(c.members[i].stream, c.members[i].decSize);
    EXPECT_EQ(j["members"][i].at("index"), i);
    ExpectFields(j["members"][i], want);
    total.Add(want);
  }
  SCOPED_TRACE("total");
  EXPECT_EQ(j.at("total").at("members"), c.members.size());
  ExpectFields(j.at("total"), total);
  // The table says the same: its total row.
  const RunResult table = RunCli(dir.path(), {"list", "--stats", "DATA.nb6"});
  ASSERT_EQ(table.status, 0) << table.err;
  const std::string last = table.out.substr(table.out.rfind('\n', table.out.size() - 2) + 1);
  EXPECT_EQ(last.substr(0, 5), "total");
  EXPECT_NE(last.find(" " + std::to_string(total.literals) + " "), std::string::npos) << last;
}

INSTANTIATE_TEST_SUITE_P(Cli, ListStats, testing::ValuesIn(StatsCases()),
                         [](const testing::TestParamInfo<StatsCase>& info) { return std::string(info.param.name); });

// A broken member stops list --stats as it stops test: the same line, the
// same status, with -v too.
TEST(CliListStats, ReportsABrokenMemberAsTestDoes) {
  gen::StreamGenerator g(31);
  int broken = 0;
  for (int i = 0; i < 60 && broken < 8; ++i) {
    TempDir dir;
    WriteText(dir.path() / "DATA.nb6", AsText(g.Archive()));
    const RunResult test = RunCli(dir.path(), {"test", "DATA.nb6"});
    const RunResult stats = RunCli(dir.path(), {"list", "--stats", "DATA.nb6"});
    EXPECT_EQ(stats.status, test.status);
    if (test.status == 0) continue;
    ++broken;
    EXPECT_EQ(stats.err, test.err);
    EXPECT_EQ(stats.out, "");
  }
  EXPECT_GT(broken, 0);
}

// Members with far and long repeats, and an original whose copies are near
// and short: coded within it they stay so, without the limits they do not.
TEST(CliLimits, BuildAndReplaceCodeWithinTheOriginal) {
  TempDir dir;
  std::string far(5000, '\0');
  std::uint32_t x = 7;
  for (char& ch : far) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string member = far + std::string(3000, 'z') + far;
  WriteText(dir.path() / "m0", member);
  WriteText(dir.path() / "m1", "a small member, a small member, a small member");
  WriteText(dir.path() / "DATA.ls11", "DATA.nb6\r\nm0\r\nm1\r\n");
  ASSERT_EQ(RunCli(dir.path(), {"build", "-l", "9", "--max-distance", "64", "--max-length", "18", "DATA.ls11",
                                "-o", "near.nb6"})
                .status,
            0);
  ASSERT_EQ(RunCli(dir.path(), {"build", "-l", "0", "DATA.ls11", "-o", "plain.nb6"}).status, 0);
  auto totals = [&](const std::string& archive) {
    const RunResult r = RunCli(dir.path(), {"list", "--stats", "--json", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out).at("total");
  };
  const nlohmann::json near = totals("near.nb6");
  EXPECT_LE(near.at("longest_distance"), 64);
  EXPECT_LE(near.at("longest_copy_length"), 18);
  WriteText(dir.path() / "m1", "the member changed, so it is coded anew " + far + far);

  struct Row {
    std::vector<std::string> args;
    std::string verbose;  // the first -v line
    bool within;          // within near.nb6's maxima
  };
  const std::string limits = "copies within near.nb6: distance at most " +
                             Grouped(near.at("longest_distance").get<std::uint64_t>()) + ", length at most " +
                             Grouped(near.at("longest_copy_length").get<std::uint64_t>()) + ", values at most " +
                             Grouped(near.at("largest_copy_value").get<std::uint64_t>()) + ", codes of at most " +
                             Grouped(near.at("longest_copy_code_bits").get<std::uint64_t>()) + " bits";
  const Row rows[] = {
      {{"build", "-v", "-l", "9", "--base", "near.nb6", "DATA.ls11"}, limits, true},
      {{"build", "-v", "-l", "1", "--within", "near.nb6", "DATA.ls11"}, limits, true},
      {{"build", "-v", "-l", "9", "--base", "near.nb6", "--no-within", "DATA.ls11"}, "kept 1 member", false},
      {{"build", "-v", "-l", "9", "--max-distance", "64", "--max-length", "18", "DATA.ls11"},
       "copies within --max-distance and --max-length: distance at most 64, length at most 18, values at most any, "
       "codes of at most any bits",
       true},
      {{"replace", "-v", "-l", "9", "near.nb6", "1", "m1", "-o", "out.nb6"}, limits, true},
      {{"build", "-v", "-l", "9", "--base", "plain.nb6", "DATA.ls11"},
       "plain.nb6 holds no copies: level 9 writes literals only", true},
  };
  for (const Row& row : rows) {
    std::string line;
    for (const std::string& a : row.args) line += a + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = row.args;
    if (args[0] == "build") args.insert(args.end(), {"-o", "out.nb6"});
    args.push_back("-f");
    const RunResult r = RunCli(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')).substr(0, row.verbose.size()), row.verbose);
    const nlohmann::json out = totals("out.nb6");
    const bool plainBase = row.verbose.find("holds no copies") != std::string::npos;
    if (plainBase) {
      EXPECT_EQ(out.at("copies"), 0);
      continue;
    }
    const bool kept = out.at("longest_distance") <= near.at("longest_distance") &&
                      out.at("longest_copy_length") <= near.at("longest_copy_length") &&
                      out.at("largest_copy_value") <= near.at("largest_copy_value") &&
                      out.at("longest_copy_code_bits") <= near.at("longest_copy_code_bits");
    EXPECT_EQ(kept, row.within);
  }
}

}  // namespace
}  // namespace zorvik::clitest
