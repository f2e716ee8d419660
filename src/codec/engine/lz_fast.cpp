// Level 1, the fast parser: greedy, one position at a time, with two small
// tables that hold only the latest position of each hash (of eight bytes,
// and of four for the shorter matches the first misses). Per position it
// makes at most two probes and one look at the next position before a
// match is taken; through bytes where nothing matches it steps faster and
// faster (one byte more a step every 2^skipShift misses), and it enters in
// the tables only the positions it visits and those inside the copies it
// takes (of a long copy only its edges). The literals wait until the next
// copy, so that the copy can take over those of them that precede its
// source too. The trade: no chain, so a nearer but shorter match hides an
// older longer one, and bytes passed in a long step are matched against
// only through a later copy's extension backwards; in return the work per
// byte is a few loads, whatever the data.
#include "codec/engine/lz_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zorvik::lz {
namespace {

using namespace search;

// Level 1: per position one probe of a small table of eight-byte hashes and,
// when that finds nothing that saves bits, one of four-byte hashes; a match
// is checked once against the next position's (lean: its eight-byte match
// alone), and bytes where no match turns up are passed in longer and longer
// steps.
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
    std::size_t literalsFrom = bs_;  // the bytes from here to pos go out as literals before the next copy
    std::size_t misses = 0;
    while (pos < be_) {
      Match m = Probe(pos, true);
      if (m.savings <= 0) {
        pos += std::min<std::size_t>(1 + (misses++ >> p_.skipShift), be_ - pos);
        continue;
      }
      misses = 0;
      if (m.length < niceLen_ && pos + 1 < be_) {
        const Match later = Probe(pos + 1, !p_.lean);
        if (later.savings > m.savings) {
          ++pos;
          m = later;
        }
      }
      if (p_.lean) ExtendBack(literalsFrom, pos, m);
      sink.Literals(d_ + literalsFrom, pos - literalsFrom);
      sink.Copy(m.distance, m.length);
      const std::size_t end = pos + m.length;
      EnterCopy(pos, end);
      pos = literalsFrom = end;
    }
    sink.Literals(d_ + literalsFrom, be_ - literalsFrom);
  }

 private:
  void Insert(std::size_t pos) {
    w_.heads4[Hash<4>(d_ + pos, hashBits_)] = static_cast<std::uint32_t>(pos);
    w_.heads8[Hash<8>(d_ + pos, hashBits_)] = static_cast<std::uint32_t>(pos);
  }

  // The better of the two tables' matches at pos, or with both false the
  // eight-byte table's alone; pos is entered in both.
  Match Probe(std::size_t pos, bool both) {
    Match best;
    if (pos >= hashEnd_) return best;
    const std::uint32_t h4 = Hash<4>(d_ + pos, hashBits_), h8 = Hash<8>(d_ + pos, hashBits_);
    const std::uint32_t c4 = w_.heads4[h4], c8 = w_.heads8[h8];
    w_.heads4[h4] = w_.heads8[h8] = static_cast<std::uint32_t>(pos);
    if (c8 != kEmpty) Consider(pos, c8, best);
    if (both && c4 != c8 && c4 != kEmpty && best.savings <= 0) Consider(pos, c4, best);
    return best;
  }

  // Moves the copy's start back over the literals from `from` while the
  // byte before it equals the byte before its source: each such byte saves
  // its literal (two bits or more) and lengthens the copy's length code by
  // at most two bits.
  void ExtendBack(std::size_t from, std::size_t& pos, Match& m) const {
    while (pos > from && pos - m.distance > ws_ && m.length < maxLength_ && d_[pos - 1] == d_[pos - 1 - m.distance]) {
      --pos;
      ++m.length;
    }
  }

  // Enters the positions inside a copy from pos to end; one longer than
  // 2 * edgeLen only its first and last edgeLen, since the bytes deep inside
  // mostly lead back to the copy's own source.
  void EnterCopy(std::size_t pos, std::size_t end) {
    const std::size_t edge = p_.edgeLen;
    if (edge == 0 || end - pos <= 2 * edge) {
      for (std::size_t q = pos + 1; q < std::min(end, hashEnd_); ++q) Insert(q);
      return;
    }
    for (std::size_t q = pos + 1; q < std::min(pos + 1 + edge, hashEnd_); ++q) Insert(q);
    for (std::size_t q = end - edge; q < std::min(end, hashEnd_); ++q) Insert(q);
  }

  unsigned hashBits_ = 0;
  std::size_t hashEnd_ = 0;
};

}  // namespace

void ParseFast(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
               TokenSink& sink) {
  FastParser(block, params, literalBits, work).Run(sink);
}

}  // namespace zorvik::lz
