// Matching a rebuild's members with its base's. Contract in base_match.h.

#include "codec/engine/base_match.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "codec/engine/parallel.h"

namespace zorvik::ls11 {
namespace {

// The members by size and hash: a decoded base member is hashed only when
// some member has its size, and compared byte by byte only with those of
// its hash whose match it would better.
class Matcher final : public DecodeSink {
 public:
  Matcher(std::span<const MemberStream> base, std::size_t first, std::span<const MemberKey> members,
          const SameBytes& same, const std::vector<std::int64_t>& found)
      : first_(first), members_(members), same_(same), candidates_(base.size()), found_(members.size()) {
    for (const MemberStream& b : base) bySize_.try_emplace(b.decSize);
    for (std::size_t i = 0; i < members.size(); ++i)
      if (const auto it = bySize_.find(members[i].size); it != bySize_.end()) it->second.push_back(i);
    for (std::size_t b = 0; b < base.size(); ++b) {
      const std::vector<std::size_t>& sized = bySize_.find(base[b].decSize)->second;
      if (!sized.empty()) candidates_[b] = &sized;
    }
    for (std::size_t i = 0; i < found.size(); ++i) found_[i].store(found[i], std::memory_order_relaxed);
  }

  bool Wants(std::size_t b) const override { return candidates_[b] != nullptr; }

  void Take(std::size_t j, ByteSpan bytes) override {
    const std::uint64_t hash = MatchHash(bytes);
    const auto b = static_cast<std::int64_t>(first_ + j);
    for (const std::size_t i : *candidates_[j]) {
      if (members_[i].hash != hash) continue;
      // The base member at the member's own place wins, then the first
      // equal one in table order.
      const auto rank = [i](std::int64_t at) { return at == static_cast<std::int64_t>(i) ? -1 : at; };
      std::int64_t seen = found_[i].load(std::memory_order_relaxed);
      if (seen >= 0 && rank(seen) < rank(b)) continue;
      if (!same_(i, bytes)) continue;
      while ((seen < 0 || rank(seen) > rank(b)) && !found_[i].compare_exchange_weak(seen, b, std::memory_order_relaxed)) {
      }
    }
  }

  void Found(std::vector<std::int64_t>& found) const {
    for (std::size_t i = 0; i < found_.size(); ++i) found[i] = found_[i].load(std::memory_order_relaxed);
  }

 private:
  std::size_t first_;
  std::span<const MemberKey> members_;
  const SameBytes& same_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> bySize_;
  std::vector<const std::vector<std::size_t>*> candidates_;  // base member b's members of its size, or null
  std::vector<std::atomic<std::int64_t>> found_;
};

}  // namespace

// A quick hash of a member's bytes, to pass over most members of the same
// size without comparing them.
std::uint64_t MatchHash(ByteSpan bytes) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h[2] = {bytes.size(), 0x243F6A8885A308D3ull};
  const std::uint8_t* p = bytes.data();
  std::size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    std::uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    h[0] = std::rotl((h[0] ^ a) * kMul, 29);
    h[1] = std::rotl((h[1] ^ b) * kMul, 31);
  }
  for (; i < bytes.size(); ++i) h[0] = (h[0] ^ p[i]) * kMul;
  return (h[0] ^ std::rotl(h[1], 17)) * kMul;
}

ScheduleResult MatchRange(std::span<const MemberStream> base, std::size_t first, const DecodeTable& table,
                          std::span<const MemberKey> members, const SameBytes& same, std::vector<std::int64_t>& found,
                          unsigned threads, Progress* progress) {
  found.resize(members.size(), -1);
  Matcher matcher(base, first, members, same, found);
  const ScheduleResult result = ScheduleDecode(base, table, matcher, threads, progress);
  matcher.Found(found);
  return result;
}

MatchResult MatchMembers(std::span<const MemberStream> base, const DecodeTable& table,
                         std::span<const ByteSpan> members, unsigned threads, Progress* progress) {
  // Only members of a size that some base member has are hashed.
  std::unordered_map<std::int64_t, bool> sizes;
  for (const MemberStream& b : base) sizes.try_emplace(b.decSize);
  std::vector<MemberKey> keys(members.size());
  std::vector<std::size_t> hashed;
  for (std::size_t i = 0; i < members.size(); ++i) {
    keys[i].size = static_cast<std::int64_t>(members[i].size());
    if (sizes.contains(keys[i].size)) hashed.push_back(i);
  }
  std::int64_t hashBytes = 0;
  for (const std::size_t i : hashed) hashBytes += static_cast<std::int64_t>(members[i].size());
  ParallelFor(hashed.size(), ThreadsFor(hashBytes, hashed.size(), threads),
              [&](std::size_t j) { keys[hashed[j]].hash = MatchHash(members[hashed[j]]); });
  const SameBytes same = [&](std::size_t i, ByteSpan bytes) {
    return bytes.empty() || std::memcmp(bytes.data(), members[i].data(), bytes.size()) == 0;
  };
  MatchResult result;
  result.decode = MatchRange(base, 0, table, keys, same, result.found, threads, progress);
  return result;
}

}  // namespace zorvik::ls11
