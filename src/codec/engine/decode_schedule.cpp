// The decode schedule. Contract in decode_schedule.h.

#include "codec/engine/decode_schedule.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <queue>
#include <utility>
#include <vector>

#include "codec/engine/parallel.h"

namespace zorvik::ls11 {
namespace {

// A task's time by its group size. Members in lockstep share a core better
// than one at a time: on one core a pair takes about 1.15 times as long as
// one member and a three about 1.5 times (literals of 5 bits a byte).
constexpr std::uint64_t kGroupCost[kMaxLanes + 1] = {0, 20, 23, 30};

}  // namespace

GroupPlan PlanGroups(std::size_t count, unsigned threads, std::size_t largest) {
  // Many threads and few members are best served by larger groups first and
  // the smaller ones last, to even out the end.
  GroupPlan best;
  if (largest <= 1) {
    best.singles = count;
    return best;
  }
  // The plan with `singles` members alone and `pairs` pairs besides the
  // largest groups; false when the rest does not split into them.
  auto make = [&](std::size_t pairs, std::size_t singles, GroupPlan& p) {
    if (2 * pairs + singles > count || (count - 2 * pairs - singles) % largest != 0) return false;
    p = GroupPlan{};
    (largest == 3 ? p.triples : p.pairs) = (count - 2 * pairs - singles) / largest;
    p.pairs += pairs;
    p.singles = singles;
    return true;
  };
  // One thread: the largest groups, and what is left over as one group.
  const std::size_t rest = count % largest;
  make(rest == 2 ? 1 : 0, rest == 1 ? 1 : 0, best);
  if (threads <= 1) return best;
  // The time at which the last thread ends and the work done in all, for
  // threads that each take the next task when they come free.
  auto score = [threads](const GroupPlan& p) {
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> ends;
    const std::uint64_t rounds = p.triples / threads, extra = p.triples % threads;
    for (unsigned t = 0; t < threads; ++t) ends.push((rounds + (t < extra ? 1 : 0)) * kGroupCost[3]);
    auto take = [&](std::uint64_t cost) {
      const std::uint64_t soonest = ends.top();
      ends.pop();
      ends.push(soonest + cost);
    };
    for (std::size_t i = 0; i < p.pairs; ++i) take(kGroupCost[2]);
    for (std::size_t i = 0; i < p.singles; ++i) take(kGroupCost[1]);
    while (ends.size() > 1) ends.pop();
    const std::uint64_t work = p.triples * kGroupCost[3] + p.pairs * kGroupCost[2] + p.singles * kGroupCost[1];
    return std::make_pair(ends.top(), work);
  };
  auto bestScore = score(best);
  // More than two rounds of pairs at the end, or more than one single per
  // thread, never pays: larger groups do the same work sooner.
  const std::size_t maxPairs = largest == 3 ? 2 * std::size_t{threads} : 0;
  for (std::size_t pairs = 0; pairs <= maxPairs; ++pairs) {
    for (std::size_t singles = 0; singles <= threads; ++singles) {
      GroupPlan p;
      if (!make(pairs, singles, p)) continue;
      const auto s = score(p);
      if (s < bestScore) best = p, bestScore = s;
    }
  }
  return best;
}

namespace {

// Decoding buffers for a sink, one for each lane running at a time.
class BufferPool {
 public:
  ByteArray Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return {};
    ByteArray b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void Give(ByteArray b) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(b));
  }

 private:
  std::mutex mutex_;
  std::vector<ByteArray> free_;
};

// Both forms: the bytes kept in outs, handed to sink, or (neither) checked.
ScheduleResult Schedule(std::span<const MemberStream> members, const DecodeTable& table, ByteArray* outs,
                        DecodeSink* sink, unsigned threads, Progress* progress) {
  const std::size_t count = members.size();
  const bool decoding = outs != nullptr || sink != nullptr;
  std::int64_t bytes = 0;
  for (const MemberStream& m : members)
    bytes += static_cast<std::int64_t>(m.stream.size()) + std::int64_t{decoding ? m.decSize : 0};
  BufferPool buffers;
  // The first failing member, the one place where the threads' faults meet:
  // its fault is the one reported, and no group after it is started.
  ScheduleResult result;
  std::mutex failing;
  std::atomic<std::size_t> failed{ScheduleResult::kNone};
  auto fail = [&](std::size_t i, const Fault& fault) {
    const std::lock_guard<std::mutex> lock(failing);
    if (i >= result.failed) return;
    result.failed = i;
    result.fault = fault;
    failed.store(i, std::memory_order_relaxed);
  };
  // On one thread the members go in runs of kRun, each run's lanes refilled
  // from its members in turn; on several, in groups that even out the end.
  // Checking runs pairs at most: three counting lanes are no faster. A sink
  // takes one member at a time on each thread, so that no more than one
  // decoded member per thread is held (in lockstep the lanes gain nothing
  // measurable there).
  constexpr std::size_t kRun = 64;
  const unsigned used = ThreadsFor(bytes, count, threads);
  const std::size_t largest = sink != nullptr ? 1 : decoding ? kMaxLanes : 2;
  const GroupPlan plan = used > 1 || sink != nullptr ? PlanGroups(count, used, largest)
                                                     : GroupPlan{0, 0, (count + kRun - 1) / kRun};
  ParallelFor(plan.tasks(), used, [&](std::size_t t) {
    std::size_t j = 0, size = 1;
    if (t < plan.triples) {
      j = 3 * t, size = 3;
    } else if (t < plan.triples + plan.pairs) {
      j = 3 * plan.triples + 2 * (t - plan.triples), size = 2;
    } else if (used > 1 || sink != nullptr) {
      j = 3 * plan.triples + 2 * plan.pairs + (t - plan.triples - plan.pairs);
    } else {
      j = kRun * t, size = std::min(kRun, count - j);
    }
    if (j > failed.load(std::memory_order_relaxed)) return;
    // The members up to the first whose stream could not be cut out.
    StreamJob jobs[kRun];
    std::size_t n = 0;
    for (; n < size && !members[j + n].cut; ++n) jobs[n] = {members[j + n].stream, members[j + n].decSize, nullptr};
    // A sink's member is decoded when it wants it, else checked.
    ByteArray held[kMaxLanes];
    bool wanted = false;
    for (std::size_t k = 0; sink != nullptr && k < n; ++k) wanted = wanted || sink->Wants(j + k);
    for (std::size_t k = 0; k < n && (outs != nullptr || wanted); ++k) {
      ByteArray& out = outs != nullptr ? outs[j + k] : held[k];
      if (outs == nullptr) out = buffers.Take();
      const std::size_t had = out.capacity();
      out.resize(static_cast<std::size_t>(jobs[k].decSize));
      if (outs == nullptr && out.capacity() != had) AdviseLargePages(out);
      jobs[k].out = out.data();
    }
    LaneResult lanes[kRun];
    if (n > 0) DecodeLanes({jobs, n}, table, lanes, progress);
    std::size_t good = 0;
    while (good < n && !lanes[good].fault) ++good;
    if (wanted) {
      for (std::size_t k = 0; k < good; ++k)
        if (sink->Wants(j + k)) sink->Take(j + k, held[k]);
      for (std::size_t k = 0; k < n; ++k) buffers.Give(std::move(held[k]));
    }
    if (good < n) return fail(j + good, lanes[good].fault);
    if (n < size) return fail(j + n, members[j + n].cut);
    if (j + size == count) result.lastCount = lanes[size - 1].count;
  });
  return result;
}

}  // namespace

ScheduleResult ScheduleDecode(std::span<const MemberStream> members, const DecodeTable& table, ByteArray* outs,
                              unsigned threads, Progress* progress) {
  return Schedule(members, table, outs, nullptr, threads, progress);
}

ScheduleResult ScheduleDecode(std::span<const MemberStream> members, const DecodeTable& table, DecodeSink& sink,
                              unsigned threads, Progress* progress) {
  return Schedule(members, table, nullptr, &sink, threads, progress);
}

}  // namespace zorvik::ls11
