// Levels 4 to 9, the binary-tree parser, an optimal parse: every position
// of the window is entered in a binary tree of its strings (ordered as
// text, the latest position at the root of its four-byte hash), and the
// walk that enters it meets each longer match at the smallest distance the
// visited nodes offer, with a table of three-byte hashes for the nearest
// short match. Every length of every match found is priced into the
// cheapest arrival at the position it reaches (bits scaled, one unit more a
// token), and the tokens are read back from the block's end. A match of
// niceLen bytes is taken whole. A distance limit cuts the tree's older
// nodes off and a length limit shortens the matches, so that the parse is
// the best one within the limits, not one cut to fit them afterwards. The
// trade: the best parse for the matches the walk finds, at many times the
// work of the greedy parsers: `depth` nodes a position, a price for every
// length, and a block-long array of arrivals; the tree is built anew from
// the window's start for every block.

#include "codec/engine/lz_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik::lz {
namespace {

using namespace search;

// A binary tree of the window's positions, the strings ordered as text;
// every search inserts its own position. Walking down from the latest
// position with the same four-byte hash it meets each longer match at the
// smallest distance the visited nodes offer.
class TreeParser : ParserBase {
 public:
  // Price units: bits scaled, plus one unit per token, so that of two
  // parses of equal size the one with fewer tokens wins.
  static constexpr std::uint32_t kScale = 16;
  static constexpr unsigned kHash4Bits = 18, kHash3Bits = 16;
  static constexpr std::size_t kTablesAhead = 8, kNodeAhead = 4;

  TreeParser(const Block& b, const LevelParams& p, const LiteralBits& lit, Workspace& w)
      : ParserBase(b, p, lit, w) {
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
            p_.niceLen + MatchLength(from + p_.niceLen, d_ + pos + p_.niceLen,
                                  std::min(avail, maxLength_) - p_.niceLen);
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

  // A node's subtrees: the positions whose strings sort before its own,
  // and after.
  std::uint32_t& Lt(std::uint32_t node) { return w_.links[2 * (node - ws_)]; }
  std::uint32_t& Gt(std::uint32_t node) { return w_.links[2 * (node - ws_) + 1]; }

  // Enters pos in the tree; with record, the matches met on the way, longer
  // and longer, into matches_. Gives their count. The tree holds the
  // positions by their first four bytes; the nearest three-byte match comes
  // from a table of its own.
  std::size_t Find(std::size_t pos, bool record) {
    const std::size_t avail = be_ - pos;
    if (avail < kMinCopy) return 0;
    const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(niceLen_, avail));
    const std::uint8_t* here = d_ + pos;
    std::size_t count = 0;
    std::uint32_t bestLen = kMinCopy - 1;
    const std::uint32_t h3 = Hash<3>(here, hash3Bits_);
    const std::uint32_t near = w_.heads3[h3];
    w_.heads3[h3] = static_cast<std::uint32_t>(pos);
    if (record && near != kEmpty && Reaches(pos, near)) {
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
        __builtin_prefetch(&Lt(next));
        __builtin_prefetch(d_ + next);
      }
    }
    const std::uint32_t h = Hash<4>(here, hash4Bits_);
    std::uint32_t cur = w_.heads4[h];
    w_.heads4[h] = static_cast<std::uint32_t>(pos);
    // The walk splits the tree in two around here: the nodes whose strings
    // are smaller hang on ltSlot's side, the greater ones on gtSlot's, and
    // every node on a side shares ltLen (gtLen) first bytes with here.
    std::uint32_t* ltSlot = &Lt(static_cast<std::uint32_t>(pos));
    std::uint32_t* gtSlot = &Gt(static_cast<std::uint32_t>(pos));
    std::uint32_t ltLen = 0, gtLen = 0;
    for (unsigned left = p_.depth;; --left) {
      // Nodes beyond the distance limit are older still below: they leave
      // the tree, as no later position can use them either.
      if (cur == kEmpty || left == 0 || !Reaches(pos, cur)) {
        *ltSlot = *gtSlot = kEmpty;
        break;
      }
      const std::uint8_t* there = d_ + cur;
      std::uint32_t len = std::min(ltLen, gtLen);
      // Both subtrees are asked for while this node's bytes are compared:
      // the walk goes on in one of them.
      for (const std::uint32_t child : {Lt(cur), Gt(cur)}) {
        if (child == kEmpty) continue;
        __builtin_prefetch(&Lt(child));
        __builtin_prefetch(d_ + child + len);
      }
      if (there[len] == here[len]) {
        len += static_cast<std::uint32_t>(MatchLength(there + len + 1, here + len + 1, limit - len - 1)) + 1;
        if (len > bestLen) {
          bestLen = len;
          if (record) matches_[count++] = Match{len, static_cast<std::uint32_t>(pos - cur)};
        }
        if (len == limit) {
          // The same string as far as the search looks: here takes cur's
          // place, and cur leaves the tree.
          *ltSlot = Lt(cur);
          *gtSlot = Gt(cur);
          break;
        }
      }
      if (there[len] < here[len]) {
        *ltSlot = cur;
        ltSlot = &Gt(cur);
        cur = *ltSlot;
        ltLen = len;
      } else {
        *gtSlot = cur;
        gtSlot = &Lt(cur);
        cur = *gtSlot;
        gtLen = len;
      }
    }
    return count;
  }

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

void ParseTree(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
               TokenSink& sink) {
  TreeParser(block, params, literalBits, work).Run(sink);
}

}  // namespace zorvik::lz
