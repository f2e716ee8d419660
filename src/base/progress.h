#pragma once
// Work done so far by a long codec call, in bytes, for a front end to show.
// The codec adds to it from any of its threads, in steps of about a
// megabyte or more (never per byte or per token); a front end polls it from
// a thread of its own. Encoding counts the members' plain bytes as they are
// parsed or coded; decoding and checking count the decoded bytes produced.

#include <atomic>
#include <cstdint>

namespace zorvik {

class Progress {
 public:
  // Told of every Add, on the adding thread, with the total so far; it must
  // outlive its registration and take no long locks.
  class Listener {
   public:
    virtual void Moved(std::uint64_t done) noexcept = 0;

   protected:
    ~Listener() = default;
  };

  void Add(std::uint64_t bytes) noexcept {
    const std::uint64_t done = done_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (Listener* listener = listener_.load(std::memory_order_acquire)) listener->Moved(done);
  }
  std::uint64_t done() const noexcept { return done_.load(std::memory_order_relaxed); }
  void Reset() noexcept { done_.store(0, std::memory_order_relaxed); }
  // nullptr: none.
  void SetListener(Listener* listener) noexcept { listener_.store(listener, std::memory_order_release); }

 private:
  std::atomic<std::uint64_t> done_{0};
  std::atomic<Listener*> listener_{nullptr};
};

}  // namespace zorvik
