#include "codec/engine/lz_parse.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace zorvik::lz {
namespace {

constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

// depth, niceLen, lazy, hashBytes, longHash, tableBits, skipShift
constexpr std::array<LevelParams, kMaxLevel + 1> kLevels{{
    {0, 0, false, 0, false},    // 0: literals only, not parsed here
    {1, 32, true, 4, true, 15, 5},  // 1
    {4, 64, true, 4, true},     // 2
    {16, 128, true, 4, true},   // 3
    {4, 24, false, 0, false},   // 4
    {6, 32, false, 0, false},   // 5
    {8, 48, false, 0, false},   // 6
    {12, 64, false, 0, false},  // 7
    {16, 96, false, 0, false},  // 8
    {16, 160, false, 0, false}, // 9
}};

std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// How many bytes from a and b agree, at most limit.
std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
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

unsigned HashBitsFor(std::size_t window, unsigned most) {
  return std::clamp(static_cast<unsigned>(std::bit_width(window)), 8u, most);
}

// What the hash-chain parsers share: the block, and each byte's literal
// bits summed from the block's start, so that a match is judged by the bits
// it saves over literals.
class GreedyBase {
 protected:
  struct Match {
    std::int64_t savings = 0;
    std::uint32_t distance = 0, length = 0;
  };

  GreedyBase(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : d_(b.data), ws_(b.windowStart), bs_(b.begin), be_(b.end), p_(p), w_(w) {
    w.prefixBits.resize(be_ - bs_ + 1);
    std::uint32_t* prefix = w.prefixBits.data();
    prefix[0] = 0;
    for (std::size_t i = bs_; i < be_; ++i, ++prefix) prefix[1] = prefix[0] + lit[d_[i]];
  }

  // Bits saved by a copy of length bytes at pos from distance back.
  std::int64_t Saved(std::size_t pos, std::uint32_t distance, std::uint32_t length) const {
    return std::int64_t{w_.prefixBits[pos - bs_ + length]} - w_.prefixBits[pos - bs_] - CopyBits(distance, length);
  }

  const std::uint8_t* d_;
  std::size_t ws_, bs_, be_;
  const LevelParams& p_;
  Workspace& w_;
  unsigned hashBits_ = 0;
};

// Hash chains: the nearest earlier positions with the same first bytes, each
// match judged by the bits it saves over literals.
class ChainParser : GreedyBase {
 public:
  ChainParser(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : GreedyBase(b, p, lit, w) {
    const std::size_t window = be_ - ws_;
    hashBits_ = HashBitsFor(window, p.hashBytes == 4 ? 16 : 17);
    w.head.assign(std::size_t{1} << hashBits_, kEmpty);
    if (p.depth > 1) w.links.resize(window);
    if (p.longHash) w.head3.assign(std::size_t{1} << hashBits_, kEmpty);
    hashEnd_ = be_ - ws_ >= 4 ? be_ - 3 : ws_;  // positions with four bytes to hash
    longEnd_ = be_ - ws_ >= 8 ? be_ - 7 : ws_;  // and with eight
    next_ = ws_;
  }

  void Run(TokenSink& sink) {
    std::size_t pos = bs_;
    while (pos < be_) {
      Match m = Best(pos);
      if (m.savings <= 0) {
        sink.Literal(d_[pos]);
        ++pos;
        continue;
      }
      if (p_.lazy) {
        while (pos + 1 < be_ && m.length < p_.niceLen) {
          const Match later = Best(pos + 1);
          if (later.savings <= m.savings) break;
          sink.Literal(d_[pos]);
          ++pos;
          m = later;
        }
      }
      sink.Copy(m.distance, m.length);
      pos += m.length;
      InsertUpTo(pos);
    }
  }

 private:
  std::uint32_t HashAt(std::size_t pos) const {
    std::uint32_t v = Load32(d_ + pos);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    if (p_.hashBytes == 3) v &= 0xFFFFFFu;
    return (v * 2654435761u) >> (32 - hashBits_);
  }

  void InsertUpTo(std::size_t upto) {
    upto = std::min(upto, hashEnd_);
    for (; next_ < upto; ++next_) {
      const std::uint32_t h = HashAt(next_);
      if (p_.depth > 1) w_.links[next_ - ws_] = w_.head[h];
      w_.head[h] = static_cast<std::uint32_t>(next_);
      if (p_.longHash && next_ < longEnd_) w_.head3[LongHashAt(next_)] = static_cast<std::uint32_t>(next_);
    }
  }

  std::uint32_t LongHashAt(std::size_t pos) const {
    std::uint64_t v;
    std::memcpy(&v, d_ + pos, sizeof v);
    return static_cast<std::uint32_t>((v * 0xCF1BBCDCB7A56463ull) >> (64 - hashBits_));
  }

  // The match at pos that saves the most bits over literals: the nearest
  // eight-byte match when the level keeps them, then the chain of
  // four-byte (or three-byte) ones.
  Match Best(std::size_t pos) {
    Match best;
    if (pos >= hashEnd_) return best;
    InsertUpTo(pos);
    const std::size_t avail = be_ - pos;
    std::size_t bestLen = kMinCopy - 1;
    auto consider = [&](std::uint32_t cand) {
      const std::uint8_t* from = d_ + cand;
      if (bestLen >= avail || from[bestLen] != d_[pos + bestLen]) return false;
      const std::size_t len = MatchLength(from, d_ + pos, avail);
      if (len < kMinCopy) return false;
      const auto distance = static_cast<std::uint32_t>(pos - cand);
      const auto length = static_cast<std::uint32_t>(len);
      const std::int64_t saved = Saved(pos, distance, length);
      if (saved > best.savings) best = Match{saved, distance, length};
      bestLen = std::max(bestLen, len);
      return len >= p_.niceLen;
    };
    if (p_.longHash && pos < longEnd_) {
      const std::uint32_t cand = w_.head3[LongHashAt(pos)];
      if (cand != kEmpty && consider(cand)) return best;
    }
    std::uint32_t cand = w_.head[HashAt(pos)];
    for (unsigned left = p_.depth; left > 0 && cand != kEmpty; --left) {
      if (consider(cand) || p_.depth == 1) break;
      cand = w_.links[cand - ws_];
    }
    return best;
  }

  std::size_t hashEnd_ = 0, longEnd_ = 0, next_ = 0;
};

// Level 1: per position one probe of a small table of eight-byte hashes and,
// when that finds nothing that saves bits, one of four-byte hashes; a match
// is judged by the bits it saves, checked once against the next position's,
// and bytes where no match turns up are passed in longer and longer steps.
class FastParser : GreedyBase {
 public:
  FastParser(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : GreedyBase(b, p, lit, w) {
    const std::size_t window = be_ - ws_;
    hashBits_ = HashBitsFor(window, p.tableBits);
    w.head.assign(std::size_t{1} << hashBits_, kEmpty);
    w.head3.assign(std::size_t{1} << hashBits_, kEmpty);
    hashEnd_ = window >= 8 ? be_ - 7 : ws_;  // positions with eight bytes to hash
  }

  void Run(TokenSink& sink) {
    for (std::size_t q = ws_; q < std::min(bs_, hashEnd_); ++q) Insert(q);
    std::size_t pos = bs_;
    std::size_t misses = 0;
    while (pos < be_) {
      Match m = Probe(pos);
      if (m.savings <= 0) {
        const std::size_t step = std::min<std::size_t>(1 + (misses++ >> p_.skipShift), be_ - pos);
        for (std::size_t q = 0; q < step; ++q) sink.Literal(d_[pos + q]);
        pos += step;
        continue;
      }
      misses = 0;
      if (p_.lazy && m.length < p_.niceLen && pos + 1 < be_) {
        const Match later = Probe(pos + 1);
        if (later.savings > m.savings) {
          sink.Literal(d_[pos]);
          ++pos;
          m = later;
        }
      }
      sink.Copy(m.distance, m.length);
      const std::size_t end = pos + m.length;
      for (std::size_t q = pos + 1; q < std::min(end, hashEnd_); ++q) Insert(q);
      pos = end;
    }
  }

 private:
  std::uint32_t Hash4(std::size_t pos) const { return (Load32(d_ + pos) * 2654435761u) >> (32 - hashBits_); }
  std::uint32_t Hash8(std::size_t pos) const {
    std::uint64_t v;
    std::memcpy(&v, d_ + pos, sizeof v);
    return static_cast<std::uint32_t>((v * 0xCF1BBCDCB7A56463ull) >> (64 - hashBits_));
  }
  void Insert(std::size_t pos) {
    w_.head[Hash4(pos)] = static_cast<std::uint32_t>(pos);
    w_.head3[Hash8(pos)] = static_cast<std::uint32_t>(pos);
  }

  // The better of the two tables' matches at pos; pos is entered in both.
  Match Probe(std::size_t pos) {
    Match best;
    if (pos >= hashEnd_) return best;
    const std::uint32_t h4 = Hash4(pos), h8 = Hash8(pos);
    const std::uint32_t c4 = w_.head[h4], c8 = w_.head3[h8];
    w_.head[h4] = w_.head3[h8] = static_cast<std::uint32_t>(pos);
    const std::size_t avail = be_ - pos;
    const std::uint32_t here = Load32(d_ + pos);
    auto consider = [&](std::uint32_t cand) {
      if (cand == kEmpty || Load32(d_ + cand) != here) return;
      const std::size_t len = 4 + MatchLength(d_ + cand + 4, d_ + pos + 4, avail - 4);
      const auto distance = static_cast<std::uint32_t>(pos - cand);
      const auto length = static_cast<std::uint32_t>(len);
      const std::int64_t saved = Saved(pos, distance, length);
      if (saved > best.savings) best = Match{saved, distance, length};
    };
    consider(c8);
    if (c4 != c8 && best.savings <= 0) consider(c4);
    return best;
  }

  std::size_t hashEnd_ = 0;
};

// A binary tree of the window's positions, the strings ordered as text;
// every search inserts its own position. Walking down from the nearest
// position with the same four-byte hash it meets each longer match at the
// smallest distance the visited nodes offer.
class TreeParser {
 public:
  // Price units: bits scaled, plus one unit per token, so that of two
  // parses of equal size the one with fewer tokens wins.
  static constexpr std::uint32_t kScale = 16;

  TreeParser(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : d_(b.data), ws_(b.windowStart), bs_(b.begin), be_(b.end), p_(p), lit_(lit), w_(w) {
    const std::size_t window = be_ - ws_;
    hashBits_ = HashBitsFor(window, 18);
    hash3Bits_ = HashBitsFor(window, 16);
    w.head.assign(std::size_t{1} << hashBits_, kEmpty);
    w.head3.assign(std::size_t{1} << hash3Bits_, kEmpty);
    w.links.resize(2 * window);
    matches_.resize(p.niceLen + 1);
  }

  void Run(TokenSink& sink) {
    for (std::size_t pos = ws_; pos < bs_; ++pos) Find(pos, false);
    const std::size_t n = be_ - bs_;
    // For each position of the block, the cheapest way found to reach it:
    // its price and the last token, literal (distance 0) or copy.
    std::vector<Node>& node = w_.nodes;
    node.assign(n + 1, Node{kEmpty, 0, 0});
    node[0].price = 0;
    auto relax = [&](std::size_t at, std::uint32_t cost, std::uint32_t length, std::uint32_t distance) {
      Node& to = node[at];
      if (cost < to.price) to = Node{cost, length, distance};
    };
    for (std::size_t i = 0; i < n;) {
      const std::size_t pos = bs_ + i;
      const std::uint32_t base = node[i].price;
      relax(i + 1, base + lit_[d_[pos]] * kScale + 1, 1, 0);
      const std::size_t count = Find(pos, true);
      if (count == 0) {
        ++i;
        continue;
      }
      std::uint32_t length = kMinCopy;
      for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t distance = matches_[j].distance;
        const std::uint32_t distanceCost = base + ValueBits(256u + distance) * kScale + 1;
        for (; length <= matches_[j].length; ++length)
          relax(i + length, distanceCost + ValueBits(length - kMinCopy) * kScale, length, distance);
      }
      // A match as long as the search goes is taken whole, as far as it
      // reaches; the positions it covers are only entered in the tree.
      const Match& longest = matches_[count - 1];
      const std::size_t avail = be_ - pos;
      if (longest.length == p_.niceLen && avail > p_.niceLen) {
        const std::size_t len = p_.niceLen + MatchLength(d_ + pos + p_.niceLen, d_ + pos - longest.distance + p_.niceLen,
                                                         avail - p_.niceLen);
        const auto length32 = static_cast<std::uint32_t>(len);
        relax(i + len, base + CopyBits(longest.distance, length32) * kScale + 1, length32, longest.distance);
        for (std::size_t q = 1; q < len; ++q) Find(pos + q, false);
        i += len;
        continue;
      }
      ++i;
    }
    // Back from the end, then the tokens in order.
    tokens_.clear();
    for (std::size_t i = n; i > 0; i -= node[i].length) tokens_.push_back(static_cast<std::uint32_t>(i));
    std::size_t pos = bs_;
    for (std::size_t t = tokens_.size(); t-- > 0;) {
      const Node& last = node[tokens_[t]];
      if (last.distance == 0) {
        sink.Literal(d_[pos]);
      } else {
        sink.Copy(last.distance, last.length);
      }
      pos += last.length;
    }
  }

 private:
  struct Match {
    std::uint32_t length, distance;
  };

  // Enters pos in the tree; with record, the matches met on the way, longer
  // and longer, into matches_. Gives their count. The tree holds the
  // positions by their first four bytes; the nearest three-byte match comes
  // from a table of its own.
  std::size_t Find(std::size_t pos, bool record) {
    const std::size_t avail = be_ - pos;
    if (avail < kMinCopy) return 0;
    const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(p_.niceLen, avail));
    const std::uint8_t* here = d_ + pos;
    std::size_t count = 0;
    std::uint32_t bestLen = kMinCopy - 1;
    const std::uint32_t h3 = Hash3At(pos);
    const std::uint32_t near = w_.head3[h3];
    w_.head3[h3] = static_cast<std::uint32_t>(pos);
    if (record && near != kEmpty) {
      const auto len = static_cast<std::uint32_t>(MatchLength(d_ + near, here, limit));
      if (len >= kMinCopy) {
        bestLen = len;
        matches_[count++] = Match{len, static_cast<std::uint32_t>(pos - near)};
      }
    }
    if (avail < 4) return count;
    // The walk is a chain of cache misses; the next position's first steps
    // are asked for ahead: its head and its first node.
    if (avail > 4) {
      const std::uint32_t next = w_.head[Hash4At(pos + 1)];
      if (next != kEmpty) {
        __builtin_prefetch(w_.links.data() + 2 * (next - ws_));
        __builtin_prefetch(d_ + next);
      }
    }
    const std::uint32_t h = Hash4At(pos);
    std::uint32_t cur = w_.head[h];
    w_.head[h] = static_cast<std::uint32_t>(pos);
    std::uint32_t* son = w_.links.data();
    std::uint32_t* ptr0 = son + 2 * (pos - ws_) + 1;
    std::uint32_t* ptr1 = son + 2 * (pos - ws_);
    std::uint32_t len0 = 0, len1 = 0;
    for (unsigned left = p_.depth;; --left) {
      if (cur == kEmpty || left == 0) {
        *ptr0 = *ptr1 = kEmpty;
        break;
      }
      std::uint32_t* pair = son + 2 * (cur - ws_);
      const std::uint8_t* there = d_ + cur;
      std::uint32_t len = std::min(len0, len1);
      if (there[len] == here[len]) {
        len += static_cast<std::uint32_t>(MatchLength(there + len + 1, here + len + 1, limit - len - 1)) + 1;
        if (len > bestLen) {
          bestLen = len;
          if (record) matches_[count++] = Match{len, static_cast<std::uint32_t>(pos - cur)};
        }
        if (len == limit) {
          *ptr1 = pair[0];
          *ptr0 = pair[1];
          break;
        }
      }
      if (there[len] < here[len]) {
        *ptr1 = cur;
        ptr1 = pair + 1;
        cur = *ptr1;
        len1 = len;
      } else {
        *ptr0 = cur;
        ptr0 = pair;
        cur = *ptr0;
        len0 = len;
      }
    }
    return count;
  }

  std::uint32_t Hash3At(std::size_t pos) const {
    const std::uint32_t v = std::uint32_t{d_[pos]} | std::uint32_t{d_[pos + 1]} << 8 | std::uint32_t{d_[pos + 2]} << 16;
    return (v * 2654435761u) >> (32 - hash3Bits_);
  }
  std::uint32_t Hash4At(std::size_t pos) const {
    std::uint32_t v;
    std::memcpy(&v, d_ + pos, sizeof v);
    return (v * 2654435761u) >> (32 - hashBits_);
  }

  const std::uint8_t* d_;
  std::size_t ws_, bs_, be_;
  const LevelParams& p_;
  const LiteralBits& lit_;
  Workspace& w_;
  unsigned hashBits_ = 0, hash3Bits_ = 0;
  std::vector<Match> matches_;
  std::vector<std::uint32_t> tokens_;
};

}  // namespace

const LevelParams& ParamsFor(int level) { return kLevels.at(static_cast<std::size_t>(level)); }

void ParseBlock(const Block& block, const LevelParams& params, bool optimal, const LiteralBits& literalBits,
                Workspace& work, TokenSink& sink) {
  if (block.begin == block.end) return;
  if (optimal) {
    TreeParser(block, params, literalBits, work).Run(sink);
  } else if (params.depth == 1) {
    FastParser(block, params, literalBits, work).Run(sink);
  } else {
    ChainParser(block, params, literalBits, work).Run(sink);
  }
}

}  // namespace zorvik::lz
