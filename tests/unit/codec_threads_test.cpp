// Archives of many members on several threads: the same bytes and the same
// failure (that of the first failing member in table order) as on one. The
// parallel loop and the lockstep lanes are tested from the inside in
// internals/.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/clsLS11.h"
#include "support/outcome.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

MemberList ManyMembers(std::size_t count, std::size_t size, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  MemberList members(count);
  for (MemberData& m : members) {
    m.Data.resize(size + rng() % 4096);
    const unsigned spread = 2 + static_cast<unsigned>(rng() % 200);
    for (auto& b : m.Data) b = static_cast<std::uint8_t>((rng() % spread) * (rng() % 3 + 1));
  }
  return members;
}

using support::Observe;
using support::Outcome;

TEST(CodecThreads, EncodingAndDecodingGiveTheSameBytes) {
  const MemberList members = ManyMembers(64, 96 * 1024, 1);
  clsLS11 one, many;
  one.SetThreadCount(1);
  many.SetThreadCount(8);
  const ByteArray archive = one.EncodeLS11(members);
  EXPECT_EQ(many.EncodeLS11(members), archive);
  EXPECT_EQ(archive, gen::ReferenceArchive(members));
  EXPECT_EQ(many.DecodeLS11(archive), members);

  std::vector<ByteArray> outs(20);
  const ArchiveHeader header = many.ReadHeader(archive);
  many.DecodeMembers(archive, header, 30, outs);
  for (std::size_t j = 0; j < outs.size(); ++j) EXPECT_EQ(outs[j], members[30 + j].Data) << j;
  EXPECT_NO_THROW(many.CheckMembers(archive, header));
}

TEST(CodecThreads, FirstFailingMemberWins) {
  const ls11::Dictionary dict = gen::IdentityDictionary();
  // Member 40: a copy reaching before its first symbol; the earlier member
  // (the first, second or third of a group of three, or the second of a
  // pair, depending on the threads): a prefix of 40 one-bits. The earlier one
  // is reported, whichever thread meets 40 first.
  for (const std::size_t broken : {std::size_t{12}, std::size_t{13}, std::size_t{14}, std::size_t{37}}) {
    std::vector<gen::MemberStream> streams;
    for (int i = 0; i < 48; ++i) {
      gen::StreamWriter w;
      for (int s = 0; s < 60000; ++s) w.Literal(static_cast<unsigned>(s % 7));
      streams.push_back({w.Flushed(), 60000});
    }
    streams[40].stream = gen::StreamWriter().Literal(1).Copy(5, 0).Flushed();
    streams[broken].stream = gen::StreamWriter().Literal(1).Ones(40).Bits(0, 8).Flushed();
    const ByteArray archive = gen::LayOut(dict, streams);

    clsLS11 one;
    one.SetThreadCount(1);
    const Outcome<> expected = Observe([&] { one.DecodeLS11(archive); });
    ASSERT_FALSE(expected.ok());
    EXPECT_EQ(expected.procName, "Fnc_GetWeylVal");
    EXPECT_EQ(expected.kind, FailureKind::IndexOutOfRange);
    EXPECT_EQ(one.failedMember(), broken);

    for (unsigned threads : {2u, 4u, 7u, 15u, 48u}) {
      clsLS11 many;
      many.SetThreadCount(threads);
      for (int round = 0; round < 5; ++round) {
        const Outcome<> decoded = Observe([&] { many.DecodeLS11(archive); });
        EXPECT_EQ(decoded.ok(), expected.ok());
        EXPECT_EQ(decoded.kind, expected.kind);
        EXPECT_EQ(decoded.procName, expected.procName) << threads;
        EXPECT_EQ(many.procName(), expected.procName);
        EXPECT_EQ(many.failedMember(), broken) << threads;
        const Outcome<> checked = Observe([&] {
          many.CheckMembers(archive, many.ReadHeader(archive));
        });
        EXPECT_EQ(checked.procName, expected.procName) << threads;
        EXPECT_EQ(many.failedMember(), broken) << threads;
      }
    }
  }
}

}  // namespace
}  // namespace zorvik
