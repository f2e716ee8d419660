#include "codec/engine/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik {
namespace {

// Threads kept from one loop to the next: starting a thread costs tens of
// microseconds, on the calling thread, one after another. One loop at a time
// uses them; a loop that finds them busy (another thread's loop, or a loop
// inside a task) starts threads of its own.
class WorkerPool {
 public:
  ~WorkerPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs work() on `extra` pool threads and on the calling one; false, with
  // nothing run, when the pool is in use.
  bool Run(std::size_t extra, const std::function<void()>& work) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (threads_.size() < extra) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones running share the work
      }
    }
    work_ = &work;
    wanted_ = std::min(extra, threads_.size());
    running_ = wanted_;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    work();
    lock.lock();
    done_.wait(lock, [this] { return running_ == 0; });
    work_ = nullptr;
    return true;
  }

 private:
  void Serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && wanted_ > 0); });
      if (stopping_) return;
      seen = generation_;
      --wanted_;
      const std::function<void()>* work = work_;
      lock.unlock();
      (*work)();  // work() catches everything its tasks throw
      lock.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }

  std::mutex busy_;  // held for the whole of one loop
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void()>* work_ = nullptr;
  std::size_t wanted_ = 0;   // pool threads still to join the current loop
  std::size_t running_ = 0;  // pool threads not yet done with it
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

WorkerPool& Pool() {
  static WorkerPool pool;
  return pool;
}

}  // namespace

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

  const std::size_t extra = std::min<std::size_t>(threads, count) - 1;
  const std::function<void()> work = worker;
  if (!Pool().Run(extra, work)) {
    std::vector<std::thread> own;
    own.reserve(extra);
    for (std::size_t t = 0; t < extra; ++t) {
      try {
        own.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones running share the work
      }
    }
    worker();
    for (std::thread& t : own) t.join();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace zorvik
