// The lockstep runner: members decoded together on one core give each the
// result it has alone, as plain values, up to the first lane with a fault.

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

TEST(DecodeLanes, EachLaneGetsItsOwnResultUpToTheFirstFault) {
  gen::StreamGenerator g(2024);
  int laterLaneFaults = 0;  // a lane failing after one that did not
  for (int round = 0; round < 900; ++round) {
    const std::size_t lanes = 1 + static_cast<std::size_t>(round % 3);
    const bool check = round % 6 >= 3;
    Dictionary dict;
    for (auto& v : dict) v = static_cast<std::uint8_t>(g.Below(256));
    const DecodeTable table(dict);

    gen::GeneratedStream streams[kMaxLanes];
    ByteArray alone[kMaxLanes], together[kMaxLanes];
    StreamJob jobs[kMaxLanes];
    LaneResult aloneResults[kMaxLanes], results[kMaxLanes];
    for (std::size_t k = 0; k < lanes; ++k) {
      streams[k] = (round + k) % 4 ? g.Valid(2000) : g.NearValid();
      const auto size = static_cast<std::int32_t>(g.Below((round + k) % 5 ? 20000 : 64));
      alone[k].resize(check ? 0 : static_cast<std::size_t>(size));
      together[k].resize(alone[k].size());
      jobs[k] = {streams[k].bytes, size, check ? nullptr : together[k].data()};
      const StreamJob one{streams[k].bytes, size, check ? nullptr : alone[k].data()};
      DecodeLanes({&one, 1}, table, &aloneResults[k]);
    }
    DecodeLanes({jobs, lanes}, table, results);
    for (std::size_t k = 0; k < lanes; ++k) {
      ASSERT_EQ(Text(results[k]), Text(aloneResults[k])) << "round " << round << " lane " << k;
      if (results[k].fault) {
        laterLaneFaults += k > 0 ? 1 : 0;
        break;
      }
      ASSERT_EQ(together[k], alone[k]) << "round " << round << " lane " << k;
    }
  }
  EXPECT_GT(laterLaneFaults, 20);
}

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
