// Archives of many members on several threads: the same bytes and the same
// failure (that of the first failing member in table order) as on one.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "codec/clsLS11.h"
#include "codec/engine/parallel.h"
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

// ParallelFor's threads are kept between calls; calls from several threads at
// once, and calls from inside a task, still run every index exactly once and
// hand back the failure of the smallest failing index.
constexpr std::size_t kCount = 300;

TEST(CodecThreads, LoopsRunEveryIndexOnceFromAnyThread) {
  auto loop = [](unsigned threads, std::size_t failAt, bool nested) {
    std::vector<std::atomic<int>> runs(kCount);
    std::string failure;
    try {
      ParallelFor(kCount, threads, [&](std::size_t i) {
        if (nested) ParallelFor(3, 3, [&](std::size_t) {});
        runs[i].fetch_add(1);
        if (i >= failAt) throw std::runtime_error(std::to_string(i));
      });
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    for (std::size_t i = 0; i < std::min(failAt, kCount); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    return failure;
  };
  std::vector<std::thread> callers;
  std::vector<std::string> failures(8);
  for (unsigned c = 0; c < failures.size(); ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) failures[c] = loop(1 + (c + round) % 6, c % 2 ? 150 : kCount, c % 3 == 0);
    });
  }
  for (std::thread& t : callers) t.join();
  for (unsigned c = 0; c < failures.size(); ++c) EXPECT_EQ(failures[c], c % 2 ? "150" : "") << c;
}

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

// Two members in lockstep give what two calls one after the other give: the
// same bytes and counts, and the first member's failure before the second's;
// so does checking them in lockstep.
TEST(CodecThreads, PairsMatchOneAtATime) {
  gen::StreamGenerator g(2024);
  int failures = 0;
  for (int round = 0; round < 1500; ++round) {
    const gen::GeneratedStream a = round % 2 ? g.Valid(3000) : g.Any();
    const gen::GeneratedStream b = round % 3 ? g.Valid(3000) : g.Any();
    ls11::Dictionary dict;
    for (auto& v : dict) v = static_cast<std::uint8_t>(g.Below(256));
    const ls11::DecodeTable table(dict);
    const auto sizeA = static_cast<std::int32_t>(g.Below(round % 2 ? 64 : 30000));
    const auto sizeB = static_cast<std::int32_t>(g.Below(round % 3 ? 30000 : 64));

    ByteArray singleA(static_cast<std::size_t>(sizeA)), singleB(static_cast<std::size_t>(sizeB));
    std::int32_t countA = 0, countB = 0;
    const Outcome<> single = Observe([&] {
      countA = ls11::DecodeStream(a.bytes, table, sizeA, singleA.data());
      countB = ls11::DecodeStream(b.bytes, table, sizeB, singleB.data());
    });
    ByteArray pairA(singleA.size()), pairB(singleB.size());
    std::int32_t pairCountA = 0, pairCountB = 0;
    const Outcome<> paired = Observe([&] {
      ls11::DecodeStreamPair({a.bytes, sizeA, pairA.data()}, {b.bytes, sizeB, pairB.data()}, table, pairCountA,
                             pairCountB);
    });
    // Checking a pair, without outputs, gives the outcome of decoding it.
    std::int32_t checkCountA = 0, checkCountB = 0;
    const Outcome<> checked = Observe([&] {
      ls11::DecodeStreamPair({a.bytes, sizeA, nullptr}, {b.bytes, sizeB, nullptr}, table, checkCountA,
                             checkCountB);
    });
    for (const Outcome<>* o : {&paired, &checked}) {
      ASSERT_EQ(o->ok(), single.ok()) << round;
      ASSERT_EQ(o->kind, single.kind) << round;
      ASSERT_EQ(o->procName, single.procName) << round;
    }
    if (!single.ok()) {
      ++failures;
      continue;
    }
    ASSERT_EQ(checkCountA, countA) << round;
    ASSERT_EQ(checkCountB, countB) << round;
    ASSERT_EQ(pairA, singleA) << round;
    ASSERT_EQ(pairB, singleB) << round;
    ASSERT_EQ(pairCountA, countA) << round;
    ASSERT_EQ(pairCountB, countB) << round;
  }
  EXPECT_GT(failures, 100);  // the generator's faulty streams were among them
}

// Three members in lockstep: the bytes and counts of three calls in turn,
// and the failure of the first failing member, whichever lane meets its
// fault first.
TEST(CodecThreads, TriplesMatchOneAtATime) {
  gen::StreamGenerator g(77);
  int failures = 0;
  for (int round = 0; round < 1500; ++round) {
    gen::GeneratedStream streams[3];
    std::int32_t sizes[3];
    for (int k = 0; k < 3; ++k) {
      streams[k] = (round + k) % 3 ? g.Valid(3000) : g.Any();
      sizes[k] = static_cast<std::int32_t>(g.Below((round + k) % 4 ? 30000 : 64));
    }
    ls11::Dictionary dict;
    for (auto& v : dict) v = static_cast<std::uint8_t>(g.Below(256));
    const ls11::DecodeTable table(dict);

    ByteArray single[3], triple[3];
    std::int32_t singleCounts[3] = {0, 0, 0}, tripleCounts[3] = {0, 0, 0};
    ls11::StreamJob jobs[3];
    for (int k = 0; k < 3; ++k) {
      single[k].resize(static_cast<std::size_t>(sizes[k]));
      triple[k].resize(single[k].size());
      jobs[k] = {streams[k].bytes, sizes[k], triple[k].data()};
    }
    const Outcome<> alone = Observe([&] {
      for (int k = 0; k < 3; ++k)
        singleCounts[k] = ls11::DecodeStream(streams[k].bytes, table, sizes[k], single[k].data());
    });
    const Outcome<> together = Observe([&] { ls11::DecodeStreamTriple(jobs, table, tripleCounts); });
    ASSERT_EQ(together.ok(), alone.ok()) << round;
    ASSERT_EQ(together.kind, alone.kind) << round;
    ASSERT_EQ(together.procName, alone.procName) << round;
    if (!alone.ok()) {
      ++failures;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(triple[k], single[k]) << round << " " << k;
      ASSERT_EQ(tripleCounts[k], singleCounts[k]) << round << " " << k;
    }
  }
  EXPECT_GT(failures, 100);  // the generator's faulty streams were among them
}

}  // namespace
}  // namespace zorvik
