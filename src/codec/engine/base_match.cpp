// Matching a rebuild's members with its base's. Contract in base_match.h.

#include "codec/engine/base_match.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "codec/engine/parallel.h"

namespace zorvik::ls11 {
namespace {

// A quick hash of a member's bytes, to pass over most members of the same
// size without comparing them.
std::uint64_t HashBytes(ByteSpan bytes) {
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

// The members by size and hash: a decoded base member is hashed only when
// some member has its size, and compared byte by byte only with those of
// its hash.
class Matcher final : public DecodeSink {
 public:
  Matcher(std::span<const MemberStream> base, std::span<const ByteSpan> members, unsigned threads)
      : members_(members), candidates_(base.size()), hashes_(members.size()), found_(members.size()) {
    auto& bySize = bySize_;
    for (const MemberStream& b : base) bySize.try_emplace(b.decSize);
    std::vector<std::size_t> hashed;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto it = bySize.find(static_cast<std::int64_t>(members[i].size()));
      if (it == bySize.end()) continue;
      it->second.push_back(i);
      hashed.push_back(i);
    }
    for (std::size_t b = 0; b < base.size(); ++b) {
      const std::vector<std::size_t>& same = bySize.find(base[b].decSize)->second;
      if (!same.empty()) candidates_[b] = &same;
    }
    std::int64_t hashBytes = 0;
    for (const std::size_t i : hashed) hashBytes += static_cast<std::int64_t>(members[i].size());
    ParallelFor(hashed.size(), ThreadsFor(hashBytes, hashed.size(), threads),
                [&](std::size_t j) { hashes_[hashed[j]] = HashBytes(members[hashed[j]]); });
    for (auto& f : found_) f.store(-1, std::memory_order_relaxed);
  }

  bool Wants(std::size_t b) const override { return candidates_[b] != nullptr; }

  void Take(std::size_t b, ByteSpan bytes) override {
    const std::uint64_t hash = HashBytes(bytes);
    for (const std::size_t i : *candidates_[b]) {
      if (hashes_[i] != hash || (!bytes.empty() && std::memcmp(bytes.data(), members_[i].data(), bytes.size()) != 0))
        continue;
      // The base member at the member's own place wins, then the first
      // equal one in table order.
      const auto rank = [i](std::int64_t at) { return at == static_cast<std::int64_t>(i) ? -1 : at; };
      std::int64_t seen = found_[i].load(std::memory_order_relaxed);
      while ((seen < 0 || rank(seen) > rank(static_cast<std::int64_t>(b))) &&
             !found_[i].compare_exchange_weak(seen, static_cast<std::int64_t>(b), std::memory_order_relaxed)) {
      }
    }
  }

  std::vector<std::int64_t> Found() const {
    std::vector<std::int64_t> result(found_.size());
    for (std::size_t i = 0; i < found_.size(); ++i) result[i] = found_[i].load(std::memory_order_relaxed);
    return result;
  }

 private:
  std::span<const ByteSpan> members_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> bySize_;
  std::vector<const std::vector<std::size_t>*> candidates_;  // base member b's members of its size, or null
  std::vector<std::uint64_t> hashes_;
  std::vector<std::atomic<std::int64_t>> found_;
};

}  // namespace

MatchResult MatchMembers(std::span<const MemberStream> base, const DecodeTable& table,
                         std::span<const ByteSpan> members, unsigned threads, Progress* progress) {
  Matcher matcher(base, members, threads);
  MatchResult result;
  result.decode = ScheduleDecode(base, table, matcher, threads, progress);
  result.found = matcher.Found();
  return result;
}

}  // namespace zorvik::ls11
