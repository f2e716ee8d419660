// Levels 2 and 3, the hash-chain parser: greedy with one look ahead, as
// deflate's lazy matching. Every position is entered in a table of
// eight-byte hashes (the latest only) and in chains of four-byte hashes
// that link each position to the previous one with the same hash. A search
// takes the nearest eight-byte match, then walks `depth` links of the
// chain, older and older, skipping candidates that cannot beat the longest
// so far. The trade: matches are judged one at a time by the bits they
// save, never as a parse of the whole block, so a copy that would pay more
// split differently is missed; the depth bounds the work per position,
// unlike the tree's search, whose cost grows with the matches it prices.
#include "codec/engine/lz_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zorvik::lz {
namespace {

using namespace search;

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
      while (pos + 1 < be_ && m.length < niceLen_) {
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
      if (longest >= niceLen_) return best;
    }
    const std::size_t avail = be_ - pos;
    std::uint32_t cand = w_.heads4[Hash<4>(d_ + pos, hashBits_)];
    for (unsigned left = p_.depth; left > 0 && cand != kEmpty && Reaches(pos, cand);
         --left, cand = w_.links[cand - ws_]) {
      // An older match must be longer than every nearer one to save more.
      if (longest >= avail || d_[cand + longest] != d_[pos + longest]) continue;
      longest = std::max(longest, Consider(pos, cand, best));
      if (longest >= niceLen_) break;
    }
    return best;
  }

  unsigned hashBits_ = 0;
  std::size_t hashEnd_ = 0, longEnd_ = 0, next_ = 0;
};

}  // namespace

void ParseChain(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
                TokenSink& sink) {
  ChainParser(block, params, literalBits, work).Run(sink);
}

}  // namespace zorvik::lz
