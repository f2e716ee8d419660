// The lockstep runner: members decoded (or checked) together on one core,
// lanes taking the next member as they end, give each the result it has when
// decoded alone, as plain values, up to the first member with a fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/engine/stream_decoder.h"
#include "support/ls11_model.h"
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
  // The loops of the members together; alone, each takes the table's, so
  // that the token loop is held to the table's results.
  Loops loops = Loops::ByMember;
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
      DecodeLanes({&one, 1}, table, &aloneResults[k], nullptr, Loops::Table);
    }
    DecodeLanes({jobs, c.lanes}, table, results, nullptr, c.loops);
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
                    LanesCase{"eight_decoded", 8, false, 79}, LanesCase{"eight_checked", 8, true, 80},
                    LanesCase{"one_token_decoded", 1, false, 81, Loops::Token},
                    LanesCase{"one_token_checked", 1, true, 87, Loops::Token},
                    LanesCase{"pair_token_decoded", 2, false, 83, Loops::Token},
                    LanesCase{"pair_token_checked", 2, true, 84, Loops::Token},
                    LanesCase{"eight_token_decoded", 8, false, 85, Loops::Token},
                    LanesCase{"eight_token_checked", 8, true, 86, Loops::Token},
                    // The WebAssembly build's choice: three checked in lockstep.
                    LanesCase{"triple_webassembly_checked", 3, true, 88, Loops::WebAssembly},
                    LanesCase{"eight_webassembly_decoded", 8, false, 89, Loops::WebAssembly},
                    LanesCase{"eight_webassembly_checked", 8, true, 90, Loops::WebAssembly}),
    [](const testing::TestParamInfo<LanesCase>& info) { return std::string(info.param.name); });

// Two members in the token loop's lockstep, each at every point of its
// stream on one of its paths: the quick steps (literals, short copies), the
// checked steps within the loop (no-ops, overlapping and long copies), and
// the tokens the loop leaves (an output about to be full, a fault, the
// stream's end). Every pairing, decoded and checked, gives each member what
// the model gives it alone.
enum class Path { Quick, NoOps, Overlapping, Long, FullSoon, Fault, EndsInside };
constexpr Path kPaths[] = {Path::Quick, Path::NoOps,  Path::Overlapping, Path::Long,
                           Path::FullSoon, Path::Fault, Path::EndsInside};

struct PathStream {
  ByteArray stream;
  std::int32_t decSize = 0;
};

// Long literals and short copies throughout, the path's tokens in the middle.
PathStream MakePathStream(Path path, std::uint64_t seed) {
  gen::StreamGenerator g(seed);
  gen::StreamWriter w;
  std::int64_t produced = 0;
  auto quick = [&](int tokens) {
    for (int t = 0; t < tokens; ++t) {
      if (produced >= 16 && g.Chance(0.15)) {
        const std::uint64_t distance = 16 + g.Below(std::min<std::int64_t>(produced - 15, 4000));
        const std::uint64_t length = 3 + g.Below(30);  // up to 32
        w.Copy(distance, length - 3);
        produced += static_cast<std::int64_t>(length);
      } else {
        w.Literal(static_cast<unsigned>(60 + g.Below(196)));
        ++produced;
      }
    }
  };
  quick(1500);
  PathStream p;
  for (int t = 0; t < 40; ++t) {
    switch (path) {
      case Path::Quick: quick(1); break;
      case Path::NoOps: w.NoOp().Literal(200); produced += 1; break;
      case Path::Overlapping: {
        const std::uint64_t distance = 1 + g.Below(15), length = distance + 1 + g.Below(40);
        w.Copy(distance, length - 3);
        produced += static_cast<std::int64_t>(length);
        break;
      }
      case Path::Long: {
        const std::uint64_t length = 33 + g.Below(600);
        w.Copy(1 + g.Below(static_cast<std::uint64_t>(produced)), length - 3);
        produced += static_cast<std::int64_t>(length);
        break;
      }
      case Path::FullSoon: quick(1); break;
      case Path::Fault:
        if (t == 20) w.Copy(static_cast<std::uint64_t>(produced) + 1 + g.Below(100), g.Below(20));
        quick(1);
        break;
      case Path::EndsInside: quick(1); break;
    }
  }
  quick(1500);
  p.stream = path == Path::EndsInside ? w.Bytes() : w.Flushed();
  if (path == Path::EndsInside) {
    // A copy cut off after its distance, in the last bytes.
    gen::StreamWriter tail = w;
    tail.Copy(5, 40);
    ByteArray cut = tail.Bytes();
    cut.resize(p.stream.size() + 1);
    p.stream = cut;
  }
  // The output fills up in the middle for FullSoon; otherwise the stream's
  // symbols and a little more.
  p.decSize = static_cast<std::int32_t>(path == Path::FullSoon ? produced / 2 : produced + 10);
  return p;
}

TEST(DecodeLanes, TokenLoopPairsEveryPath) {
  Dictionary dict;
  for (unsigned s = 0; s < 256; ++s) dict[s] = static_cast<std::uint8_t>(s * 73 + 5);
  const DecodeTable table(dict);
  std::uint64_t seed = 1;
  for (const Path a : kPaths) {
    for (const Path b : kPaths) {
      const PathStream streams[2] = {MakePathStream(a, seed), MakePathStream(b, seed + 1)};
      seed += 2;
      for (const bool check : {false, true}) {
        ByteArray outs[2];
        StreamJob jobs[2];
        for (int k = 0; k < 2; ++k) {
          outs[k].resize(static_cast<std::size_t>(streams[k].decSize));
          jobs[k] = {streams[k].stream, streams[k].decSize, check ? nullptr : outs[k].data()};
        }
        LaneResult results[2];
        DecodeLanes({jobs, 2}, table, results, nullptr, Loops::Token);
        const std::string pairing = "paths " + std::to_string(int(a)) + " and " + std::to_string(int(b)) +
                                    (check ? ", checked" : ", decoded");
        for (int k = 0; k < 2; ++k) {
          const auto expected = model::DecodeMember(streams[k].stream, dict, streams[k].decSize);
          ASSERT_NE(expected.status, support::Status::Refused);
          if (!expected.ok()) {
            ASSERT_TRUE(results[k].fault) << pairing << ", lane " << k;
            EXPECT_EQ(results[k].fault.procName, expected.procName) << pairing << ", lane " << k;
            EXPECT_EQ(results[k].fault.kind, expected.kind) << pairing << ", lane " << k;
            break;  // the lanes after a fault may be left undecoded
          }
          ASSERT_FALSE(results[k].fault) << pairing << ", lane " << k << ": " << Text(results[k]);
          EXPECT_EQ(results[k].count, expected.value.symbolCount) << pairing << ", lane " << k;
          if (!check) {
            EXPECT_EQ(outs[k], expected.value.data) << pairing << ", lane " << k;
          }
        }
      }
    }
  }
}

// The loop a member takes follows its literals and its stream's bits per
// byte; whichever it takes, the result is the same (the table above).
TEST(DecodeLanes, MembersChooseTheirLoop) {
  gen::StreamGenerator g(5);
  // Long literals (symbols 60 to 255, 10 to 14 bits), short copies, about
  // 7 bits a byte.
  const PathStream longLiterals = MakePathStream(Path::Quick, 9);
  // Short literals (symbols 0 to 5, 2 to 4 bits).
  gen::StreamWriter w;
  for (int t = 0; t < 4000; ++t) w.Literal(static_cast<unsigned>(g.Below(6)));
  const ByteArray shortLiterals = w.Flushed();
  // Short literals between short copies, under 3 bits a byte (text).
  gen::StreamWriter t;
  std::int32_t textSize = 0;
  for (int k = 0; k < 4000; ++k) {
    if (textSize >= 16 && g.Chance(0.2)) {
      const std::uint64_t length = 12 + g.Below(8);
      t.Copy(1 + g.Below(static_cast<std::uint64_t>(std::min(textSize, 60))), length - 3);
      textSize += static_cast<std::int32_t>(length);
    } else {
      t.Literal(static_cast<unsigned>(g.Below(6)));
      ++textSize;
    }
  }
  const ByteArray shortText = t.Flushed();
  const struct {
    const char* name;
    ByteSpan stream;
    std::int32_t decSize;
    bool token;
  } cases[] = {
      {"long literals, short copies", longLiterals.stream, longLiterals.decSize, true},
      {"short literals only", shortLiterals, 4000, false},
      {"short literals, short copies", shortText, textSize, false},
      // A stream short for its decoded size: long copies between long
      // literals, as in bitmaps.
      {"long literals, long copies", longLiterals.stream, longLiterals.decSize * 4, true},
  };
  for (const auto& c : cases) EXPECT_EQ(TakesTokenLoop(c.stream, c.decSize), c.token) << c.name;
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
