/*
 * Runs indexed tasks on the calling thread and helpers, all drawing ascending indexes from one
 * shared counter; once the helpers are joined, the failure with the lowest index is rethrown, as a
 * serial loop would raise it.
 */
#include "codec/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik {

// The library may report 0 when the number is unknown.
unsigned HardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstFailed{kNone};
  std::mutex errorMutex;
  std::exception_ptr error;

  auto worker = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      // Indexes below a failed one are already handed out and still run: after 5 fails, 3 can
      // replace it, while 6 ends its worker.
      if (i >= count || i > firstFailed.load(std::memory_order_relaxed)) return;
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(errorMutex);
        if (i < firstFailed.load(std::memory_order_relaxed)) {
          firstFailed.store(i, std::memory_order_relaxed);
          error = std::current_exception();
        }
      }
    }
  };

  std::vector<std::thread> pool;
  // The caller works too: 8 threads and 3 tasks start 2 helpers.
  const std::size_t extra = std::min<std::size_t>(threads, count) - 1;
  pool.reserve(extra);
  for (std::size_t t = 0; t < extra; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the work
    }
  }
  worker();
  for (std::thread& t : pool) t.join();
  // After the joins no worker can write error, so no lock is needed.
  if (error) std::rethrow_exception(error);
}

}  // namespace zorvik
