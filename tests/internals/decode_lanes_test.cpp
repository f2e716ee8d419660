// The lockstep runner: members decoded (or checked) together on one core,
// lanes taking the next member as they end, give each the result it has when
// decoded alone, as plain values, up to the first member with a fault.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/engine/stream_decoder.h"
#include "support/stream_gen.h"

namespace zorvik::ls11 {
namespace {

std::string Text(const LaneResult& r) {
  return r.fault ? std::string("fault ") + r.fault.procName + " " + std::string(NameOf(r.fault.kind))
                 : "count " + std::to_string(r.count);
}

struct LanesCase {
  const char* name;
  std::size_t lanes;  // members in one call: more than kMaxLanes refill the lanes as they end
  bool check;  // no outputs: the lanes are checked, and must agree with decoding alone
  std::uint64_t seed;
};

void PrintTo(const LanesCase& c, std::ostream* os) { *os << c.name; }

class DecodeLanesTable : public testing::TestWithParam<LanesCase> {};

TEST_P(DecodeLanesTable, EachLaneGetsItsOwnResultUpToTheFirstFault) {
  const LanesCase& c = GetParam();
  gen::StreamGenerator g(c.seed);
  int faults = 0;
  int laterLaneFaults = 0;  // a lane failing after one that did not
  const int rounds = c.lanes > kMaxLanes ? 300 : 600;
  for (int round = 0; round < rounds; ++round) {
    Dictionary dict;
    for (auto& v : dict) v = static_cast<std::uint8_t>(g.Below(256));
    const DecodeTable table(dict);

    constexpr std::size_t kMost = 8;
    gen::GeneratedStream streams[kMost];
    ByteArray alone[kMost], together[kMost];
    StreamJob jobs[kMost];
    LaneResult aloneResults[kMost], results[kMost];
    for (std::size_t k = 0; k < c.lanes; ++k) {
      // Valid streams mostly, near-valid and any ones besides; decoded sizes
      // far beyond what the streams yield, and small ones that cut them.
      const std::size_t kind = (static_cast<std::size_t>(round) + k) % 6;
      streams[k] = kind == 0 ? g.NearValid() : kind == 1 ? g.Any() : g.Valid(3000);
      const auto size = static_cast<std::int32_t>(g.Below((static_cast<std::size_t>(round) + k) % 4 ? 30000 : 64));
      alone[k].resize(static_cast<std::size_t>(size));
      together[k].resize(c.check ? 0 : alone[k].size());
      jobs[k] = {streams[k].bytes, size, c.check ? nullptr : together[k].data()};
      const StreamJob one{streams[k].bytes, size, alone[k].data()};
      DecodeLanes({&one, 1}, table, &aloneResults[k]);
    }
    DecodeLanes({jobs, c.lanes}, table, results);
    for (std::size_t k = 0; k < c.lanes; ++k) {
      ASSERT_EQ(Text(results[k]), Text(aloneResults[k])) << "round " << round << " lane " << k;
      if (results[k].fault) {
        ++faults;
        laterLaneFaults += k > 0 ? 1 : 0;
        break;
      }
      if (!c.check) {
        ASSERT_EQ(together[k], alone[k]) << "round " << round << " lane " << k;
      }
    }
  }
  EXPECT_GT(faults, 100);  // the generator's faulty streams were among them
  if (c.lanes > 1) {
    EXPECT_GT(laterLaneFaults, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, DecodeLanesTable,
    testing::Values(LanesCase{"one_decoded", 1, false, 2024}, LanesCase{"one_checked", 1, true, 2025},
                    LanesCase{"pair_decoded", 2, false, 2026}, LanesCase{"pair_checked", 2, true, 2027},
                    LanesCase{"triple_decoded", 3, false, 77}, LanesCase{"triple_checked", 3, true, 78},
                    LanesCase{"eight_decoded", 8, false, 79}, LanesCase{"eight_checked", 8, true, 80}),
    [](const testing::TestParamInfo<LanesCase>& info) { return std::string(info.param.name); });

// Faults carry the procedure that detects them; Raise turns one into the
// Failure a report shows.
TEST(DecodeLanes, FaultsAreValuesUntilRaised) {
  // A copy from before the first symbol: distance 1 with nothing produced.
  const ByteArray stream = gen::StreamWriter().Copy(1, 0).Flushed();
  ByteArray out(4);
  const StreamJob job{stream, 4, out.data()};
  LaneResult result;
  DecodeLanes({&job, 1}, DecodeTable(Dictionary{}), &result);
  ASSERT_TRUE(result.fault);
  EXPECT_STREQ(result.fault.procName, "Sub_PutDictVal");
  EXPECT_EQ(result.fault.kind, FailureKind::IndexOutOfRange);
  try {
    Raise(result.fault);
    FAIL() << "Raise returned";
  } catch (const Failure& f) {
    EXPECT_EQ(f.procName(), "Sub_PutDictVal");
    EXPECT_EQ(f.kind(), FailureKind::IndexOutOfRange);
  }
}

}  // namespace
}  // namespace zorvik::ls11
