#pragma once
// What the three parsers of the LZ encoder share (lz_fast.cpp, lz_chain.cpp,
// lz_tree.cpp; lz_parse.cpp picks one by the level): their one hash, the
// byte comparison that measures a match, and the base of the two greedy
// parsers, which judges a match by the bits it saves over literals.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/endian.h"
#include "codec/engine/lz_parse.h"

namespace zorvik::lz {

// The parsers, one for each Search but Literals.
void ParseFast(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
               TokenSink& sink);
void ParseChain(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
                TokenSink& sink);
void ParseTree(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
               TokenSink& sink);

namespace search {

inline constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

// The parsers' one hash: the N bytes at p (N = 3, 4 or 8, all of them
// readable), as a little-endian number on every machine, to the top bits of
// a multiplicative hash.
template <unsigned N>
std::uint32_t Hash(const std::uint8_t* p, unsigned bits) {
  static_assert(N == 3 || N == 4 || N == 8);
  if constexpr (N == 8) {
    return static_cast<std::uint32_t>((LoadLittleEndian64(p) * 0xCF1BBCDCB7A56463ull) >> (64 - bits));
  } else {
    const std::uint32_t v =
        N == 4 ? LoadLittleEndian32(p) : std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - bits);
  }
}

// How many bytes from a and b agree, at most limit.
inline std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      const std::uint64_t diff = x ^ y;
      if constexpr (std::endian::native == std::endian::little)
        return n + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      else
        return n + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

inline unsigned HashBitsFor(std::size_t window, unsigned most) {
  return std::clamp(static_cast<unsigned>(std::bit_width(window)), 8u, most);
}

// What every parser holds: the block, the level's settings, the literal
// prices and the thread's workspace.
class ParserBase {
 protected:
  // A distance limit moves the window's start up to the farthest byte a
  // copy may reach from the block's first.
  ParserBase(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : d_(b.data),
        ws_(b.begin - b.windowStart > b.maxDistance ? b.begin - b.maxDistance : b.windowStart),
        bs_(b.begin),
        be_(b.end),
        maxDistance_(b.maxDistance),
        maxLength_(b.maxLength),
        niceLen_(std::min(p.niceLen, b.maxLength)),
        p_(p),
        lit_(lit),
        w_(w) {}

  // Whether a copy from cand may serve pos.
  bool Reaches(std::size_t pos, std::uint32_t cand) const { return pos - cand <= maxDistance_; }

  const std::uint8_t* d_;
  std::size_t ws_, bs_, be_;
  std::size_t maxDistance_, maxLength_;
  unsigned niceLen_;  // the level's, or the length limit when that is shorter
  const LevelParams& p_;
  const LiteralBits& lit_;
  Workspace& w_;
};

// What the hash-chain and fast parsers share: each byte's literal bits
// summed from the block's start, so that a match is judged by the bits it
// saves over literals.
class GreedyBase : protected ParserBase {
 protected:
  struct Match {
    std::int64_t savings = 0;
    std::uint32_t distance = 0, length = 0;
  };

  GreedyBase(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : ParserBase(b, p, lit, w) {
    w.prefixBits.resize(be_ - bs_ + 1);
    w.prefixBits[0] = 0;
  }

  // Bits saved by a copy of length bytes at pos from distance back. The
  // sums are made a stretch beyond where they are asked for, while the
  // bytes are still at hand: the loop's end is then mispredicted once a
  // stretch, not once a match.
  std::int64_t Saved(std::size_t pos, std::uint32_t distance, std::uint32_t length) {
    constexpr std::size_t kSumAhead = 1024;
    const std::size_t to = pos - bs_ + length;
    std::uint32_t* prefix = w_.prefixBits.data();
    if (summed_ < to) {
      const std::size_t upto = std::min(be_ - bs_, to + kSumAhead);
      // The running sum in a register: a store of it may alias the bytes.
      std::uint32_t sum = prefix[summed_];
      const std::uint8_t* bytes = d_ + bs_;
      for (; summed_ < upto; ++summed_) prefix[summed_ + 1] = sum += lit_[bytes[summed_]];
    }
    return std::int64_t{prefix[to]} - prefix[pos - bs_] - CopyBits(distance, length);
  }

  // The match of the earlier position cand at pos, taken as best when it
  // saves more; gives its length (at most the length limit), 0 when the
  // first four bytes differ or cand is beyond the distance limit.
  std::size_t Consider(std::size_t pos, std::uint32_t cand, Match& best) {
    if (!Reaches(pos, cand) || LoadLittleEndian32(d_ + cand) != LoadLittleEndian32(d_ + pos)) return 0;
    const std::size_t reach = std::min(be_ - pos, std::max<std::size_t>(maxLength_, 4));
    const std::size_t len = std::min(4 + MatchLength(d_ + cand + 4, d_ + pos + 4, reach - 4), maxLength_);
    const auto distance = static_cast<std::uint32_t>(pos - cand);
    const auto length = static_cast<std::uint32_t>(len);
    const std::int64_t saved = Saved(pos, distance, length);
    if (saved > best.savings) best = Match{saved, distance, length};
    return len;
  }

  std::size_t summed_ = 0;  // prefixBits holds the sums of the block's first summed_ bytes
};

}  // namespace search
}  // namespace zorvik::lz
