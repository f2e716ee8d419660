#pragma once
// A small parallel loop for work over members: every member's stream is
// independent of the others once the dictionary and the offsets are known.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zorvik {

// Runs task(i) for every i in [0, count) on up to `threads` threads, the
// calling one included, handing out indices in increasing order. When tasks
// throw, the exception of the smallest failing index is rethrown once every
// thread has stopped, and indices above a failed one are skipped: the caller
// sees what a plain loop that stops at the first failure would show. With one
// thread it is that plain loop.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// The threads this machine offers (at least 1).
unsigned HardwareThreads();

// The threads worth starting for `tasks` tasks of `bytes` bytes of work in
// all, at most `threads`: below a mebibyte of work starting threads costs
// more than it saves.
inline unsigned ThreadsFor(std::int64_t bytes, std::size_t tasks, unsigned threads) {
  if (bytes < (std::int64_t{1} << 20) || tasks < 2) return 1;
  return static_cast<unsigned>(tasks < threads ? tasks : threads);
}

}  // namespace zorvik
