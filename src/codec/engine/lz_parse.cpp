#include "codec/engine/lz_parse.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace zorvik::lz {
namespace {

constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

constexpr std::array<LevelParams, kMaxLevel + 1> kLevels{{
    {.search = Search::Literals},  // 0: every byte a literal (the codec's level 0 is the literal encoder)
    {.search = Search::Fast, .niceLen = 32, .tableBits = 15, .skipShift = 5},
    {.search = Search::Chain, .depth = 5, .niceLen = 64},
    {.search = Search::Chain, .depth = 16, .niceLen = 128},
    {.search = Search::Tree, .depth = 4, .niceLen = 24},
    {.search = Search::Tree, .depth = 6, .niceLen = 32},
    {.search = Search::Tree, .depth = 8, .niceLen = 48},
    {.search = Search::Tree, .depth = 12, .niceLen = 64},
    {.search = Search::Tree, .depth = 16, .niceLen = 96},
    {.search = Search::Tree, .depth = 16, .niceLen = 160},
}};

// A row sets exactly the settings its search reads.
constexpr bool SetsWhatItReads(const LevelParams& p) {
  const bool fastOnly = p.tableBits != 0 || p.skipShift != 0;
  switch (p.search) {
    case Search::Literals:
      return p.depth == 0 && p.niceLen == 0 && !fastOnly;
    case Search::Fast:
      return p.depth == 0 && p.niceLen >= kMinCopy && p.tableBits >= 8 && p.tableBits <= 24;
    case Search::Chain:
      return p.depth > 1 && p.niceLen >= kMinCopy && !fastOnly;
    case Search::Tree:
      return p.depth > 0 && p.niceLen >= kMinCopy && !fastOnly;
  }
  return false;
}
static_assert(std::all_of(kLevels.begin(), kLevels.end(), SetsWhatItReads));
static_assert(kLevels[0].search == Search::Literals);

std::uint32_t LoadLe32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
std::uint64_t LoadLe64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The parsers' one hash: the N bytes at p (N = 3, 4 or 8, all of them
// readable), as a little-endian number on every machine, to the top bits of
// a multiplicative hash.
template <unsigned N>
std::uint32_t Hash(const std::uint8_t* p, unsigned bits) {
  static_assert(N == 3 || N == 4 || N == 8);
  if constexpr (N == 8) {
    return static_cast<std::uint32_t>((LoadLe64(p) * 0xCF1BBCDCB7A56463ull) >> (64 - bits));
  } else {
    const std::uint32_t v =
        N == 4 ? LoadLe32(p) : std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - bits);
  }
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

// What the hash-chain and fast parsers share: the block, and each byte's
// literal bits summed from the block's start, so that a match is judged by
// the bits it saves over literals.
class GreedyBase {
 protected:
  struct Match {
    std::int64_t savings = 0;
    std::uint32_t distance = 0, length = 0;
  };

  GreedyBase(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : d_(b.data), ws_(b.windowStart), bs_(b.begin), be_(b.end), p_(p), lit_(lit), w_(w) {
    w.prefixBits.resize(be_ - bs_ + 1);
    w.prefixBits[0] = 0;
  }

  // Bits saved by a copy of length bytes at pos from distance back. The
  // sums are made as far as they are asked for, while the bytes are still
  // at hand.
  std::int64_t Saved(std::size_t pos, std::uint32_t distance, std::uint32_t length) {
    const std::size_t to = pos - bs_ + length;
    std::uint32_t* prefix = w_.prefixBits.data();
    for (; summed_ < to; ++summed_) prefix[summed_ + 1] = prefix[summed_] + lit_[d_[bs_ + summed_]];
    return std::int64_t{prefix[to]} - prefix[pos - bs_] - CopyBits(distance, length);
  }

  // The match of the earlier position cand at pos, taken as best when it
  // saves more; gives its length, 0 when the first four bytes differ.
  std::size_t Consider(std::size_t pos, std::uint32_t cand, Match& best) {
    if (LoadLe32(d_ + cand) != LoadLe32(d_ + pos)) return 0;
    const std::size_t len = 4 + MatchLength(d_ + cand + 4, d_ + pos + 4, be_ - pos - 4);
    const auto distance = static_cast<std::uint32_t>(pos - cand);
    const auto length = static_cast<std::uint32_t>(len);
    const std::int64_t saved = Saved(pos, distance, length);
    if (saved > best.savings) best = Match{saved, distance, length};
    return len;
  }

  const std::uint8_t* d_;
  std::size_t ws_, bs_, be_;
  const LevelParams& p_;
  const LiteralBits& lit_;
  Workspace& w_;
  std::size_t summed_ = 0;  // prefixBits holds the sums of the block's first summed_ bytes
};

// Hash chains of four-byte hashes, the nearest eight-byte match first.
class ChainParser : GreedyBase {
 public:
  static constexpr unsigned kHashBits = 16;

  ChainParser(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : GreedyBase(b, p, lit, w) {
    const std::size_t window = be_ - ws_;
    hashBits_ = HashBitsFor(window, kHashBits);
    w.heads4.assign(std::size_t{1} << hashBits_, kEmpty);
    w.heads8.assign(std::size_t{1} << hashBits_, kEmpty);
    w.links.resize(window);
    hashEnd_ = window >= 4 ? be_ - 3 : ws_;  // positions with four bytes to hash
    longEnd_ = window >= 8 ? be_ - 7 : ws_;  // and with eight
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
      while (pos + 1 < be_ && m.length < p_.niceLen) {
        const Match later = Best(pos + 1);
        if (later.savings <= m.savings) break;
        sink.Literal(d_[pos]);
        ++pos;
        m = later;
      }
      sink.Copy(m.distance, m.length);
      pos += m.length;
      InsertUpTo(pos);
    }
  }

 private:
  void InsertUpTo(std::size_t upto) {
    upto = std::min(upto, hashEnd_);
    for (; next_ < upto; ++next_) {
      const std::uint32_t h = Hash<4>(d_ + next_, hashBits_);
      w_.links[next_ - ws_] = w_.heads4[h];
      w_.heads4[h] = static_cast<std::uint32_t>(next_);
      if (next_ < longEnd_) w_.heads8[Hash<8>(d_ + next_, hashBits_)] = static_cast<std::uint32_t>(next_);
    }
  }

  // The match at pos that saves the most bits over literals: the nearest
  // eight-byte match, then the chain of four-byte ones, older and older; a
  // match of niceLen bytes ends the search.
  Match Best(std::size_t pos) {
    Match best;
    if (pos >= hashEnd_) return best;
    InsertUpTo(pos);
    std::size_t longest = kMinCopy;
    if (pos < longEnd_) {
      const std::uint32_t cand = w_.heads8[Hash<8>(d_ + pos, hashBits_)];
      if (cand != kEmpty) longest = std::max(longest, Consider(pos, cand, best));
      if (longest >= p_.niceLen) return best;
    }
    const std::size_t avail = be_ - pos;
    std::uint32_t cand = w_.heads4[Hash<4>(d_ + pos, hashBits_)];
    for (unsigned left = p_.depth; left > 0 && cand != kEmpty; --left, cand = w_.links[cand - ws_]) {
      // An older match must be longer than every nearer one to save more.
      if (longest >= avail || d_[cand + longest] != d_[pos + longest]) continue;
      longest = std::max(longest, Consider(pos, cand, best));
      if (longest >= p_.niceLen) break;
    }
    return best;
  }

  unsigned hashBits_ = 0;
  std::size_t hashEnd_ = 0, longEnd_ = 0, next_ = 0;
};

// Level 1: per position one probe of a small table of eight-byte hashes and,
// when that finds nothing that saves bits, one of four-byte hashes; a match
// is checked once against the next position's, and bytes where no match
// turns up are passed in longer and longer steps.
class FastParser : GreedyBase {
 public:
  FastParser(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : GreedyBase(b, p, lit, w) {
    const std::size_t window = be_ - ws_;
    hashBits_ = HashBitsFor(window, p.tableBits);
    w.heads4.assign(std::size_t{1} << hashBits_, kEmpty);
    w.heads8.assign(std::size_t{1} << hashBits_, kEmpty);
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
      if (m.length < p_.niceLen && pos + 1 < be_) {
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
  void Insert(std::size_t pos) {
    w_.heads4[Hash<4>(d_ + pos, hashBits_)] = static_cast<std::uint32_t>(pos);
    w_.heads8[Hash<8>(d_ + pos, hashBits_)] = static_cast<std::uint32_t>(pos);
  }

  // The better of the two tables' matches at pos; pos is entered in both.
  Match Probe(std::size_t pos) {
    Match best;
    if (pos >= hashEnd_) return best;
    const std::uint32_t h4 = Hash<4>(d_ + pos, hashBits_), h8 = Hash<8>(d_ + pos, hashBits_);
    const std::uint32_t c4 = w_.heads4[h4], c8 = w_.heads8[h8];
    w_.heads4[h4] = w_.heads8[h8] = static_cast<std::uint32_t>(pos);
    if (c8 != kEmpty) Consider(pos, c8, best);
    if (c4 != c8 && c4 != kEmpty && best.savings <= 0) Consider(pos, c4, best);
    return best;
  }

  unsigned hashBits_ = 0;
  std::size_t hashEnd_ = 0;
};

// A binary tree of the window's positions, the strings ordered as text;
// every search inserts its own position. Walking down from the latest
// position with the same four-byte hash it meets each longer match at the
// smallest distance the visited nodes offer.
class TreeParser {
 public:
  // Price units: bits scaled, plus one unit per token, so that of two
  // parses of equal size the one with fewer tokens wins.
  static constexpr std::uint32_t kScale = 16;
  static constexpr unsigned kHash4Bits = 18, kHash3Bits = 16;
  static constexpr std::size_t kTablesAhead = 8, kNodeAhead = 4;

  TreeParser(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : d_(b.data), ws_(b.windowStart), bs_(b.begin), be_(b.end), p_(p), lit_(lit), w_(w) {
    const std::size_t window = be_ - ws_;
    hash4Bits_ = HashBitsFor(window, kHash4Bits);
    hash3Bits_ = HashBitsFor(window, kHash3Bits);
    w.heads4.assign(std::size_t{1} << hash4Bits_, kEmpty);
    w.heads3.assign(std::size_t{1} << hash3Bits_, kEmpty);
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
        last_ = Last{};
        ++i;
        continue;
      }
      const Match& longest = matches_[count - 1];
      const std::size_t avail = be_ - pos;
      // A match as long as the search goes is taken whole, as far as it
      // reaches; the positions it covers are only entered in the tree.
      if (longest.length == p_.niceLen && avail > p_.niceLen) {
        const std::uint8_t* from = d_ + pos - longest.distance;
        const std::size_t len =
            p_.niceLen + MatchLength(from + p_.niceLen, d_ + pos + p_.niceLen, avail - p_.niceLen);
        const auto length32 = static_cast<std::uint32_t>(len);
        relax(i + len, base + CopyBits(longest.distance, length32) * kScale + 1, length32, longest.distance);
        for (std::size_t q = 1; q < len; ++q) Find(pos + q, false);
        last_ = Last{};
        i += len;
        continue;
      }
      // Each length is priced with the nearest match that reaches it; the
      // lengths above the second longest match with the longest.
      const std::uint32_t above = count > 1 ? matches_[count - 2].length : kMinCopy - 1;
      std::uint32_t length = kMinCopy;
      for (std::size_t j = 0; j + 1 < count; ++j) {
        const std::uint32_t distanceCost = base + ValueBits(256u + matches_[j].distance) * kScale + 1;
        for (; length <= matches_[j].length; ++length)
          relax(i + length, distanceCost + ValueBits(length - kMinCopy) * kScale, length, matches_[j].distance);
      }
      // Where the previous position's longest match goes on here, one byte
      // shorter, its lengths were priced from there: the same copy one byte
      // longer ends at the same place, and a length's code grows only at
      // powers of two (by 2 bits), so a start that costs as much or more
      // is cheaper only there, and never when it costs 2 bits more.
      const std::uint32_t distanceCost = base + ValueBits(256u + longest.distance) * kScale + 1;
      std::uint32_t end = longest.length;
      if (last_.distance == longest.distance && last_.length > longest.length && base >= last_.base) {
        const std::uint32_t first = std::max(length, last_.above);  // the lengths from here on
        if (base < last_.base + 2 * kScale) {
          for (std::uint32_t l = std::bit_ceil(first); l <= end; l *= 2)
            relax(i + l, distanceCost + ValueBits(l - kMinCopy) * kScale, l, longest.distance);
        }
        end = first - 1;
      }
      for (; length <= end; ++length)
        relax(i + length, distanceCost + ValueBits(length - kMinCopy) * kScale, length, longest.distance);
      last_ = Last{base, longest.length, longest.distance, above};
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
    const std::uint32_t h3 = Hash<3>(here, hash3Bits_);
    const std::uint32_t near = w_.heads3[h3];
    w_.heads3[h3] = static_cast<std::uint32_t>(pos);
    if (record && near != kEmpty) {
      const auto len = static_cast<std::uint32_t>(MatchLength(d_ + near, here, limit));
      if (len >= kMinCopy) {
        bestLen = len;
        matches_[count++] = Match{len, static_cast<std::uint32_t>(pos - near)};
      }
    }
    if (avail < 4) return count;
    // The walk is a chain of cache misses, and so are the tables' entries:
    // they are asked for kTablesAhead positions ahead, and the first node
    // of the walk kNodeAhead positions ahead.
    if (avail > kTablesAhead + 4) {
      __builtin_prefetch(w_.heads4.data() + Hash<4>(here + kTablesAhead, hash4Bits_));
      __builtin_prefetch(w_.heads3.data() + Hash<3>(here + kTablesAhead, hash3Bits_));
    }
    if (avail > kNodeAhead + 4) {
      const std::uint32_t next = w_.heads4[Hash<4>(here + kNodeAhead, hash4Bits_)];
      if (next != kEmpty) {
        __builtin_prefetch(w_.links.data() + 2 * (next - ws_));
        __builtin_prefetch(d_ + next);
      }
    }
    const std::uint32_t h = Hash<4>(here, hash4Bits_);
    std::uint32_t cur = w_.heads4[h];
    w_.heads4[h] = static_cast<std::uint32_t>(pos);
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
      // Both subtrees are asked for while this node's bytes are compared:
      // the walk goes on in one of them.
      for (const std::uint32_t child : {pair[0], pair[1]}) {
        if (child == kEmpty) continue;
        __builtin_prefetch(son + 2 * (child - ws_));
        __builtin_prefetch(d_ + child + len);
      }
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

  const std::uint8_t* d_;
  std::size_t ws_, bs_, be_;
  const LevelParams& p_;
  const LiteralBits& lit_;
  Workspace& w_;
  unsigned hash4Bits_ = 0, hash3Bits_ = 0;
  std::vector<Match> matches_;
  std::vector<std::uint32_t> tokens_;
  // The previous position's price and longest match, and the length above
  // which it was priced with that match; distance 0 when the previous
  // position had none or was not the one before.
  struct Last {
    std::uint32_t base = 0, length = 0, distance = 0, above = 0;
  } last_;
};

}  // namespace

const LevelParams& ParamsFor(int level) { return kLevels.at(static_cast<std::size_t>(level)); }

void ParseBlock(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
                TokenSink& sink) {
  if (block.begin == block.end) return;
  switch (params.search) {
    case Search::Literals:
      for (std::size_t i = block.begin; i < block.end; ++i) sink.Literal(block.data[i]);
      break;
    case Search::Fast:
      FastParser(block, params, literalBits, work).Run(sink);
      break;
    case Search::Chain:
      ChainParser(block, params, literalBits, work).Run(sink);
      break;
    case Search::Tree:
      TreeParser(block, params, literalBits, work).Run(sink);
      break;
  }
}

}  // namespace zorvik::lz
