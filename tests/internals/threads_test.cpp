// The codec's threads from the inside: the parallel loop that every call on
// several threads runs on.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec/engine/parallel.h"

namespace zorvik {
namespace {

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

}  // namespace
}  // namespace zorvik
