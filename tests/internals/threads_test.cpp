// The codec's threads from the inside: the parallel loop that every call on
// several threads runs on, and the lockstep decoding of two or three members
// on one core against one member at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec/engine/parallel.h"
#include "codec/engine/stream_decoder.h"
#include "support/outcome.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

using support::Observe;
using support::Outcome;

// ParallelFor's threads are kept between calls; calls from several threads at
// once, and calls from inside a task, still run every index exactly once and
// hand back the failure of the smallest failing index.
constexpr std::size_t kCount = 300;

TEST(ParallelLoop, RunsEveryIndexOnceFromAnyThread) {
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

// Two members in lockstep give what two calls one after the other give: the
// same bytes and counts, and the first member's failure before the second's;
// so does checking them in lockstep.
TEST(Lockstep, PairsMatchOneAtATime) {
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
TEST(Lockstep, TriplesMatchOneAtATime) {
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
