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
  void Add(std::uint64_t bytes) noexcept { done_.fetch_add(bytes, std::memory_order_relaxed); }
  std::uint64_t done() const noexcept { return done_.load(std::memory_order_relaxed); }
  void Reset() noexcept { done_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> done_{0};
};

}  // namespace zorvik
