// The encoder's output byte for byte, encode -> decode round trips, the same
// bytes on any number of threads, and one codec object serving decode and
// encode calls in turn. The coder's plans and the byte counter are tested
// from the inside in internals/.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "codec/clsLS11.h"
#include "codec/engine/stream_coder.h"
#include "support/ls11_model.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

using gen::Bytes;
using gen::Members;

// The given bytes first, then every other value in rising order.
ls11::Dictionary DictionaryStartingWith(std::initializer_list<int> first) {
  ls11::Dictionary dict;
  std::size_t s = 0;
  for (int b : first) dict[s++] = static_cast<std::uint8_t>(b);
  for (int b = 0; b < 256; ++b)
    if (std::find(first.begin(), first.end(), b) == first.end()) dict[s++] = static_cast<std::uint8_t>(b);
  return dict;
}

TEST(CodecEncoder, DictionaryRanksBytesByFallingCountTiesToTheSmallerValue) {
  struct Row {
    const char* reason;
    MemberList members;
    ls11::Dictionary dict;
  };
  ByteArray all(256);
  std::iota(all.begin(), all.end(), 0);
  const Row rows[] = {
      {"every value once: the identity", Members({all}), gen::IdentityDictionary()},
      {"41 and 42 five times each: the smaller first",
       Members({Bytes({0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41})}), DictionaryStartingWith({0x41, 0x42})},
      {"counts summed over all members", Members({Bytes({7, 7, 7}), Bytes({9, 9, 9, 9})}), DictionaryStartingWith({9, 7})},
      {"absent values last, rising", Members({Bytes({0xFF, 0xFE, 0xFE})}), DictionaryStartingWith({0xFE, 0xFF})},
      {"one member of one byte", Members({Bytes({0x80})}), DictionaryStartingWith({0x80})},
      {"only empty members: all counts 0, the identity", Members({ByteArray{}, ByteArray{}}), gen::IdentityDictionary()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    clsLS11 codec;
    const ByteArray archive = codec.EncodeLS11(row.members);
    EXPECT_EQ(codec.headerDict(), row.dict);
    EXPECT_EQ(archive, gen::ReferenceArchive(row.members));
    EXPECT_EQ(codec.DecodeLS11(archive), row.members);
  }
}

TEST(CodecEncoder, MemberAMapsToSymbols010101) {
  // 07 07 07 beside 09 09 09 09: 07 is symbol 1, coded 01 01 01 and flushed.
  clsLS11 codec;
  const ByteArray archive = codec.EncodeLS11(Members({Bytes({7, 7, 7}), Bytes({9, 9, 9, 9})}));
  EXPECT_EQ(ByteArray(archive.begin() + 272, archive.begin() + 284), Bytes({0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 1, 0x2C}));
  EXPECT_EQ(archive[300], 0x54);
}

TEST(CodecEncoder, EmptyMemberIsTheFlushByteAlone) {
  clsLS11 codec;
  const ByteArray archive = codec.EncodeLS11(Members({ByteArray{}}));
  ASSERT_EQ(archive.size(), 289u);
  EXPECT_EQ(ByteArray(archive.begin() + 272, archive.end()),
            Bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0x20, 0, 0, 0, 0, 0x00}));
  EXPECT_EQ(codec.DecodeLS11(archive), Members({ByteArray{}}));
}

// Members whose bytes follow a geometric law: a few values common, the rest
// rare, so that the codes run from 2 to 16 bits.
ByteArray Skewed(std::mt19937_64& rng, std::size_t n, double p) {
  std::geometric_distribution<int> geometric(p);
  std::uniform_int_distribution<int> base(0, 255);
  const int offset = base(rng);
  ByteArray out(n);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(offset + geometric(rng));
  return out;
}

TEST(CodecEncoder, RoundTrips) {
  std::mt19937_64 rng(5);
  auto uniform = [&](std::size_t n) {
    ByteArray out(n);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
  };
  struct Row {
    const char* name;
    MemberList members;
    bool small = true;  // compared with the plain writer and decoded by the model too
    bool compared = small;  // compared with the plain writer
  };
  std::vector<Row> rows;
  rows.push_back({"one member", Members({uniform(1000)})});
  {
    MemberList many;
    for (int i = 0; i < 300; ++i) many.push_back(MemberData{Skewed(rng, rng() % 200, 0.3)});
    rows.push_back({"300 members, some empty", many});
  }
  {
    MemberList ones;
    for (int i = 0; i < 64; ++i) ones.push_back(MemberData{uniform(1)});
    rows.push_back({"1-byte members", ones});
  }
  {
    ByteArray all(256);
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), rng);
    rows.push_back({"all 256 values once", Members({all})});
  }
  rows.push_back({"heavily skewed", Members({Skewed(rng, 100000, 0.9), Skewed(rng, 3000, 0.05)})});
  rows.push_back({"a 20 MiB member", Members({Skewed(rng, 20u << 20, 0.2)}), false});
  rows.push_back({"over 2 MiB in all, members of every kind: pairs of bytes coded at once",
                  Members({Skewed(rng, 1536u << 10, 0.3), Skewed(rng, 600u << 10, 0.02), uniform(70000), Skewed(rng, 900, 0.5)}),
                  false, true});

  clsLS11 codec;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteArray archive = codec.EncodeLS11(row.members);
    EXPECT_EQ(codec.DecodeLS11(archive), row.members);
    if (row.compared) {
      EXPECT_EQ(archive, gen::ReferenceArchive(row.members));
    }
    if (row.small) {
      EXPECT_EQ(model::DecodeArchive(archive), model::Ok(row.members));
    }
  }
}

// Encoding on several threads, where large members are cut into parts coded
// on different threads: the archive is byte for byte the one of a single
// thread, whatever the member sizes and wherever the code bits of a member
// reach (or never reach) a byte boundary.

// Values 0 to 13, each `count` times, shuffled: beside members of values
// 100 to 115 that occur fewer times each, these take symbols 0 to 13 and
// the others symbols 14 to 29, whose codes are 8 bits long.
ByteArray Frequent(std::mt19937_64& rng, std::size_t count) {
  ByteArray out;
  for (int v = 0; v < 14; ++v) out.insert(out.end(), count, static_cast<std::uint8_t>(v));
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

// n bytes of the values 100 to 115 (8-bit codes beside Frequent), with
// value 0 (a 2-bit code) at every position i where i % every == 0 when
// every > 0.
ByteArray EightBitCodes(std::mt19937_64& rng, std::size_t n, std::size_t every) {
  ByteArray out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = every > 0 && i % every == 0 ? 0 : static_cast<std::uint8_t>(100 + rng() % 16);
  return out;
}

TEST(CodecEncoder, EveryThreadCountGivesTheBytesOfOneThread) {
  std::mt19937_64 rng(29);
  struct Row {
    const char* name;
    MemberList members;
  };
  std::vector<Row> rows;
  rows.push_back({"one large member of codes of every length", {MemberData{Skewed(rng, 5u << 20, 0.25)}}});
  // Members of 2 MiB of values 100 to 115 hold fewer than 140,000 of each.
  const std::size_t eightBitBytes = std::size_t{2} << 20;
  rows.push_back({"8-bit codes only in the large member: every cut on a byte boundary",
                  {MemberData{Frequent(rng, 140000)}, MemberData{EightBitCodes(rng, eightBitBytes, 0)}}});
  rows.push_back({"one 2-bit code, then 8-bit codes only: no cut ever on a byte boundary",
                  {MemberData{EightBitCodes(rng, eightBitBytes, eightBitBytes)}, MemberData{Frequent(rng, 140000)}}});
  rows.push_back({"a 2-bit code every 3001 bytes among 8-bit codes: boundaries found late or not at all",
                  {MemberData{Frequent(rng, 140000)}, MemberData{EightBitCodes(rng, eightBitBytes, 3001)}}});
  {
    MemberList mixed;
    const std::size_t sizes[] = {0, 1, 17, 500, 20000, 70000, 130000, 300000, 1200000};
    for (int i = 0; i < 60; ++i) mixed.push_back(MemberData{Skewed(rng, sizes[rng() % std::size(sizes)], 0.1 + 0.05 * (i % 8))});
    rows.push_back({"tiny and empty members among large ones", mixed});
  }
  {
    // Around the shortest part (64 KiB): members that are cut only just, or
    // just not.
    MemberList edges;
    const std::size_t k64 = std::size_t{64} << 10;
    for (std::size_t size : {2 * k64 - 1, 2 * k64, 2 * k64 + 1, 3 * k64 - 1, k64, k64 + 1, 5 * k64 + 3, 2 * k64, 7 * k64,
                             2 * k64 + 1, 4 * k64, std::size_t{3}})
      edges.push_back(MemberData{Skewed(rng, size, 0.3)});
    rows.push_back({"members around twice the shortest part", edges});
  }

  const unsigned threadCounts[] = {2, 3, 7, 15};
  clsLS11 one;
  one.SetThreadCount(1);
  // The same objects encode every row: nothing of one archive is left over
  // for the next.
  std::vector<clsLS11> many(std::size(threadCounts));
  for (std::size_t t = 0; t < many.size(); ++t) many[t].SetThreadCount(threadCounts[t]);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteArray expected = one.EncodeLS11(row.members);
    EXPECT_EQ(expected, gen::ReferenceArchive(row.members));
    EXPECT_EQ(one.DecodeLS11(expected), row.members);
    for (std::size_t t = 0; t < many.size(); ++t) {
      SCOPED_TRACE(testing::Message() << threadCounts[t] << " threads");
      EXPECT_EQ(many[t].EncodeLS11(row.members), expected);
      EXPECT_EQ(many[t].procName(), "Fnc_CombineEncodeVal");
      EXPECT_EQ(many[t].posList(), one.posList());
    }
  }
}

TEST(CodecEncoder, OneObjectServesCallsInAnyOrder) {
  const MemberList members = Members({Bytes({1, 2, 3, 3}), ByteArray{}, Bytes({0xFF})});
  gen::StreamGenerator g(3);
  ByteArray withCopies;
  do withCopies = g.Archive();
  while (model::DecodeArchive(withCopies).status != model::Status::Ok);
  const ByteArray broken(280, 0);

  clsLS11 fresh1, fresh2;
  const MemberList decoded = fresh1.DecodeLS11(withCopies);
  const ByteArray encoded = fresh2.EncodeLS11(members);

  clsLS11 codec;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(codec.DecodeLS11(withCopies), decoded);
    EXPECT_EQ(codec.procName(), "Fnc_DecodeDictVal");
    EXPECT_TRUE(codec.outData().empty());
    EXPECT_EQ(codec.EncodeLS11(members), encoded);
    EXPECT_EQ(codec.procName(), "Fnc_CombineEncodeVal");  // the last step of a good encoding
    EXPECT_THROW(codec.DecodeLS11(broken), Failure);
  }
  EXPECT_EQ(codec.DecodeLS11(encoded), members);
  EXPECT_EQ(codec.procName(), "Fnc_DecodeDictVal");
  EXPECT_TRUE(codec.outData().empty());
}

TEST(CodecEncoder, ProgressCountsEveryPlainByte) {
  // Members small and large (a large one is cut into parts and LZ blocks):
  // at the end of every call, at every level and thread count, the counter
  // holds each plain byte once.
  MemberList members = Members({Bytes({1, 2, 3}), ByteArray{}});
  std::mt19937_64 rng(5);
  for (const std::size_t size : {std::size_t{40000}, std::size_t{3} << 20}) {
    ByteArray m(size);
    for (auto& b : m) b = static_cast<std::uint8_t>(rng() % 7 * (rng() % 3));
    members.push_back({m});
  }
  std::uint64_t plain = 0;
  for (const MemberData& m : members) plain += m.Data.size();
  for (const int level : {0, 1, 4}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << threads << " threads");
      clsLS11 codec;
      codec.SetThreadCount(threads);
      Progress progress;
      codec.SetProgress(&progress);
      codec.EncodeLS11Level(members, level);
      EXPECT_EQ(progress.done(), plain);
    }
  }
}

}  // namespace
}  // namespace zorvik
