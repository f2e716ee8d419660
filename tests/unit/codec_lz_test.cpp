// The encoder with copies (EncodeLS11Level): every level's archives decode to
// their members through the codec and through the tests' own model, every
// stream keeps to what any decoder of the format handles (checked token by
// token), level 0 is the literal writer, and the bytes do not depend on the
// thread count. The code lengths and the bit writer of the LZ engine are
// pinned in internals/lz_code_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "codec/clsLS11.h"
#include "support/ls11_model.h"
#include "support/stream_gen.h"
#include "support/stream_rules.h"

namespace zorvik {
namespace {

using gen::Bytes;
using gen::Members;

constexpr int kLevels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

ByteArray Random(std::size_t size, unsigned values, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  ByteArray out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % values);
  return out;
}

ByteArray Repeat(std::initializer_list<int> period, std::size_t size) {
  ByteArray out(size);
  const ByteArray p = Bytes(period);
  for (std::size_t i = 0; i < size; ++i) out[i] = p[i % p.size()];
  return out;
}

ByteArray Concat(std::initializer_list<ByteArray> parts) {
  ByteArray out;
  for (const ByteArray& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Text-like bytes: words from a small vocabulary, so there are copies of
// every length and distance.
ByteArray Words(std::size_t size, std::uint64_t seed) {
  static const char* const kWords[] = {"the ", "archive ", "member ", "stream ", "of ", "and ", "copy ",
                                       "literal ", "distance ", "length ", "\n", ", ", "zorvik ", "LS11 "};
  std::mt19937_64 rng(seed);
  ByteArray out;
  while (out.size() < size) {
    const char* w = kWords[std::min(rng() % 14, rng() % 14)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

// The members that the existing tests decode: the symbols of generated
// streams, which repeat themselves as those streams' copies do.
MemberList GeneratedMembers(std::uint64_t seed, std::size_t count) {
  gen::StreamGenerator g(seed);
  MemberList members;
  while (members.size() < count) {
    const gen::GeneratedStream s = g.Valid(200);
    if (s.known) members.push_back({s.symbols});
  }
  return members;
}

// A member larger than a block, whose copies cross the blocks' bounds and
// reach back into the history before them.
ByteArray LargeMember() {
  const ByteArray phrase = Random(40000, 256, 5);
  ByteArray out;
  std::mt19937_64 rng(6);
  while (out.size() < (std::size_t{5} << 19)) {
    if (rng() % 3 == 0) {
      const ByteArray fresh = Random(1 + rng() % 5000, 64, rng());
      out.insert(out.end(), fresh.begin(), fresh.end());
    } else {
      const std::size_t from = rng() % phrase.size();
      const std::size_t len = std::min<std::size_t>(phrase.size() - from, 3 + rng() % 3000);
      out.insert(out.end(), phrase.begin() + static_cast<std::ptrdiff_t>(from),
                 phrase.begin() + static_cast<std::ptrdiff_t>(from + len));
    }
  }
  return out;
}

struct Case {
  const char* reason;
  MemberList members;
};

std::vector<Case> StressCases() {
  const ByteArray head = Random(700, 256, 1);
  MemberList many;
  for (std::size_t i = 0; i < 300; ++i) many.push_back({Words(i * 7 % 500, i)});
  return {
      {"members of 0, 1, 2 and 3 bytes", Members({ByteArray{}, Bytes({5}), Bytes({5, 5}), Bytes({5, 5, 5})})},
      {"one empty member", Members({ByteArray{}})},
      {"a long run", Members({ByteArray(200000, 0x41)})},
      {"runs of every length up to 300", [] {
         ByteArray out;
         for (std::size_t n = 1; n <= 300; ++n) out.insert(out.end(), n, static_cast<std::uint8_t>(n));
         return Members({out});
       }()},
      {"period 2", Members({Repeat({1, 2}, 5001)})},
      {"period 3", Members({Repeat({7, 8, 9}, 3002)})},
      {"period 3 after one byte", Members({Concat({Bytes({0}), Repeat({7, 8, 9}, 100)})})},
      {"a match reaching back to the first byte", Members({Concat({head, Random(300, 256, 2), head})})},
      {"all 256 values, then again", Members({Concat({Random(256, 256, 3), Random(256, 256, 3)})})},
      {"random bytes, nothing to copy", Members({Random(20000, 256, 4)})},
      {"text-like members", Members({Words(70000, 1), Words(3000, 2), Words(17, 3)})},
      {"many members", many},
      {"generated streams' symbols", GeneratedMembers(11, 40)},
  };
}

void ExpectGoodArchive(const ByteArray& archive, const MemberList& members, bool model) {
  const rules::Report r = rules::WalkArchive(archive, members);
  EXPECT_EQ(r.fault, "");
  clsLS11 decoder;
  EXPECT_EQ(decoder.DecodeLS11(archive), members);
  if (model) {
    EXPECT_EQ(model::DecodeArchive(archive), model::Ok(members));
  }
}

TEST(CodecLz, EveryLevelRoundTripsAndKeepsTheStreamRules) {
  for (const Case& c : StressCases()) {
    for (const int level : kLevels) {
      SCOPED_TRACE(std::string(c.reason) + ", level " + std::to_string(level));
      clsLS11 codec;
      ExpectGoodArchive(codec.EncodeLS11Level(c.members, level), c.members, true);
    }
  }
}

TEST(CodecLz, LargeMemberCutIntoBlocksRoundTrips) {
  const MemberList members = Members({LargeMember(), Words(1 << 20, 9)});
  const std::size_t literal = clsLS11().EncodeLS11(members).size();
  for (const int level : kLevels) {
    SCOPED_TRACE("level " + std::to_string(level));
    clsLS11 codec;
    codec.SetThreadCount(4);
    const ByteArray archive = codec.EncodeLS11Level(members, level);
    ExpectGoodArchive(archive, members, level == 1 || level == 4 || level == 9);
    // The repeated phrases are copied: far below the literal writer's size.
    EXPECT_LT(archive.size(), literal * 3 / 4);
  }
}

TEST(CodecLz, CopiesWhereTheyPay) {
  struct Row {
    const char* reason;
    ByteArray member;
    std::size_t maxStream;  // bytes of the member's stream at every level
  };
  const Row rows[] = {
      {"a run of a mebibyte is a literal and a few long copies", ByteArray(1 << 20, 0x20), 64},
      {"period 3 over 30000 bytes", Repeat({1, 2, 3}, 30000), 16},
      {"a random kilobyte twice: one copy the second time", Concat({Random(1024, 256, 8), Random(1024, 256, 8)}), 1900},
  };
  for (const Row& row : rows) {
    for (const int level : kLevels) {
      SCOPED_TRACE(std::string(row.reason) + ", level " + std::to_string(level));
      clsLS11 codec;
      const MemberList members = Members({row.member});
      const ByteArray archive = codec.EncodeLS11Level(members, level);
      EXPECT_LE(archive.size() - 288, row.maxStream);
      EXPECT_EQ(codec.DecodeLS11(archive), members);
    }
  }
  // A copy costs 18 bits or more: three literals of symbol 0 (6 bits) are
  // cheaper than any copy of them.
  clsLS11 codec;
  const MemberList zeros = Members({ByteArray(6, 0x00)});
  for (const int level : kLevels) {
    const rules::Report r = rules::WalkArchive(codec.EncodeLS11Level(zeros, level), zeros);
    EXPECT_EQ(r.copies, 0u) << "level " << level;
  }
}

// After a long stretch of random bytes the fast level steps over several
// bytes at a time and lands inside the repeat that follows; the copy it
// finds there is extended back to the repeat's first byte, so every level
// writes the stretch as literals and the repeat as one copy, also when the
// copy's length is limited (the extension stops at the limit).
TEST(CodecLz, ARepeatAfterARandomStretchIsOneCopyFromItsFirstByte) {
  const ByteArray repeat = Random(1024, 256, 16);
  const ByteArray stretch = Random(5000, 256, 15);
  const MemberList members = Members({Concat({repeat, stretch, repeat})});
  for (const int level : kLevels) {
    SCOPED_TRACE("level " + std::to_string(level));
    clsLS11 codec;
    const rules::Report r = rules::WalkArchive(codec.EncodeLS11Level(members, level), members);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.copies, 1u);
    EXPECT_EQ(r.literals, repeat.size() + stretch.size());
  }
  const StreamLimits shortCopies{StreamLimits::kNone, 18};
  clsLS11 codec;
  codec.SetStreamLimits(shortCopies);
  const ByteArray archive = codec.EncodeLS11Level(members, 1);
  const rules::Report r = rules::WalkArchive(archive, members, shortCopies);
  EXPECT_EQ(r.fault, "");
  EXPECT_GT(r.copies, 0u);
  EXPECT_EQ(codec.DecodeLS11(archive), members);
}

TEST(CodecLz, HigherLevelsAreSmallerOnText) {
  MemberList members;
  for (std::uint64_t seed = 0; seed < 8; ++seed) members.push_back({Words(20000 + 5000 * seed, seed)});
  clsLS11 codec;
  const std::size_t literal = codec.EncodeLS11Level(members, 0).size();
  const std::size_t fastest = codec.EncodeLS11Level(members, 1).size();
  const std::size_t optimal = codec.EncodeLS11Level(members, 9).size();
  EXPECT_LT(fastest, literal * 3 / 4);
  EXPECT_LE(optimal, fastest);
}

// Limits on the copies, as build --within and --max-distance set them: every
// level keeps them in every stream, on members whose best copies lie beyond
// them (far repeats, long runs), and still copies what lies within.
TEST(CodecLz, EveryLevelKeepsTheLimitsItIsGiven) {
  struct Row {
    const char* reason;
    StreamLimits limits;
  };
  const Row rows[] = {
      {"a 4 KiB distance limit", {4096}},
      {"a 64 KiB distance limit", {65536}},
      {"a distance limit of 1", {1}},
      {"a length limit of 18", {StreamLimits::kNone, 18}},
      {"a length limit of 3", {StreamLimits::kNone, 3}},
      {"a length limit of 255 and a distance limit of 300", {300, 255}},
      {"values of at most 1021 (18-bit codes)", {StreamLimits::kNone, StreamLimits::kNone, 1021}},
      {"codes of at most 20 bits", {StreamLimits::kNone, StreamLimits::kNone, StreamLimits::kNone, 20}},
  };
  const ByteArray far = Random(9000, 256, 12);
  const MemberList members =
      Members({Concat({far, Random(20000, 4, 13), far}), ByteArray(30000, 0x33), Words(40000, 14)});
  auto expectWithin = [](const MemberList& members, const StreamLimits& limits, int level) {
    clsLS11 codec;
    codec.SetStreamLimits(limits);
    const ByteArray archive = codec.EncodeLS11Level(members, level);
    const rules::Report r = rules::WalkArchive(archive, members, limits);
    EXPECT_EQ(r.fault, "");
    EXPECT_GT(r.copies, 0u);
    EXPECT_EQ(codec.DecodeLS11(archive), members);
  };
  for (const Row& row : rows) {
    for (const int level : kLevels) {
      SCOPED_TRACE(std::string(row.reason) + ", level " + std::to_string(level));
      expectWithin(members, row.limits, level);
    }
  }
  // A member of several blocks: a block after the first starts its window
  // at the distance limit, not at the history before it.
  const MemberList large = Members({LargeMember()});
  for (const int level : {1, 2, 4}) {
    SCOPED_TRACE("a large member, level " + std::to_string(level));
    expectWithin(large, StreamLimits{4096}, level);
  }
}

// Limits that allow no copy (an original without copies, values below 257,
// codes too short for a copy) give literals only at every level.
TEST(CodecLz, LimitsThatAllowNoCopyGiveLiteralsOnly) {
  const StreamLimits none[] = {StreamLimits::Within(StreamStats{}),
                               {StreamLimits::kNone, StreamLimits::kNone, 256},
                               {StreamLimits::kNone, StreamLimits::kNone, StreamLimits::kNone, 14}};
  const MemberList members = Members({Words(30000, 3), ByteArray(5000, 0)});
  for (const StreamLimits& limits : none) {
    EXPECT_FALSE(limits.AllowsCopies());
    for (const int level : kLevels) {
      clsLS11 codec;
      codec.SetStreamLimits(limits);
      const rules::Report r = rules::WalkArchive(codec.EncodeLS11Level(members, level), members);
      EXPECT_EQ(r.fault, "");
      EXPECT_EQ(r.copies, 0u) << "level " << level;
    }
  }
}

// The statistics walk against the tests' model on generated streams: valid
// ones, broken ones (their tokens up to the fault), cut or extended by the
// decoded size; and the limits they give hold for the streams they came from.
TEST(CodecLz, StreamStatisticsAgreeWithTheModel) {
  gen::StreamGenerator g(21);
  std::vector<gen::MemberStream> streams;
  for (int i = 0; i < 300; ++i) {
    const gen::GeneratedStream s = i % 3 == 2 ? g.NearValid() : g.Valid(120);
    std::uint32_t decSize = static_cast<std::uint32_t>(s.known ? s.symbols.size() : g.Below(3000));
    if (i % 5 == 1) decSize = static_cast<std::uint32_t>(g.Below(decSize + 1));
    if (i % 5 == 2) decSize += static_cast<std::uint32_t>(g.Below(50));
    streams.push_back({s.bytes, decSize});
  }
  const ByteArray archive = gen::LayOut(gen::IdentityDictionary(), streams);
  clsLS11 codec;
  codec.SetThreadCount(3);
  const ArchiveHeader header = codec.ReadHeader(archive);
  const std::vector<StreamStats> stats = codec.StreamStatsLS11(archive, header, 0, header.size());
  ASSERT_EQ(stats.size(), streams.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    const StreamStats expected = model::Stats(streams[i].stream, streams[i].decSize);
    EXPECT_EQ(stats[i], expected);
    EXPECT_TRUE(StreamLimits::Within(expected).Holds(expected));
  }
}

TEST(CodecLz, LevelZeroIsTheLiteralWriter) {
  for (const Case& c : StressCases()) {
    SCOPED_TRACE(c.reason);
    clsLS11 codec;
    EXPECT_EQ(codec.EncodeLS11Level(c.members, 0), codec.EncodeLS11(c.members));
  }
}

TEST(CodecLz, SameBytesOnAnyNumberOfThreads) {
  MemberList members = GeneratedMembers(3, 30);
  members.push_back({LargeMember()});
  for (std::uint64_t seed = 0; seed < 24; ++seed) members.push_back({Words(30000 + 9000 * seed, seed)});
  for (const int level : {1, 3, 4, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    clsLS11 one;
    one.SetThreadCount(1);
    const ByteArray expected = one.EncodeLS11Level(members, level);
    for (const unsigned threads : {2u, 5u, 16u}) {
      clsLS11 many;
      many.SetThreadCount(threads);
      EXPECT_EQ(many.EncodeLS11Level(members, level), expected) << threads << " threads";
    }
  }
}

TEST(CodecLz, RefusesWhatItCannotEncode) {
  clsLS11 codec;
  const MemberList members = Members({Bytes({1, 2, 3})});
  for (const int level : {-1, 10, 100}) EXPECT_THROW(codec.EncodeLS11Level(members, level), std::invalid_argument);
  // No members: the failure the literal writer reports.
  for (const int level : {0, 1, 9}) {
    const auto outcome = model::Observe([&] { return codec.EncodeLS11Level(MemberList{}, level); });
    EXPECT_EQ(outcome.status, model::Status::Failed);
    EXPECT_EQ(outcome.kind, FailureKind::IndexOutOfRange);
    EXPECT_EQ(outcome.procName, "Fnc_GetDecodeLS11Array");
  }
}

}  // namespace
}  // namespace zorvik
