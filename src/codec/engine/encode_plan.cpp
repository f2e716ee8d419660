// The encode plan: where the parts start. Contract in encode_plan.h.

#include "codec/engine/encode_plan.h"

#include <algorithm>

namespace zorvik::ls11 {

void PlaceParts(EncodePlan& plan, const std::function<const std::uint8_t*(std::size_t)>& bytesOf,
                std::span<const ByteCounts> partCounts, const CodeTable& table, const std::uint8_t* codeBits) {
  // A part's planned start lies after the code bits of the parts before it,
  // which their counts give. The part then starts where the member's code
  // bits reach a multiple of 8, so that it writes whole bytes of its own: its
  // start moves forward, and the part before it ends there. A part with no
  // byte boundary within kAlignScanBytes is joined to the one before it and
  // left empty. Code lengths are even, so a few bytes mostly reach one;
  // codes of 8 and 16 bits alone never change the remainder.
  std::vector<EncodePiece>& pieces = plan.pieces;
  std::uint64_t memberBits = 0;  // the code bits before the planned start
  std::size_t open = 0;          // the part that the next one ends or joins
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    EncodePiece& piece = pieces[j];
    if (piece.counts < 0) continue;
    const std::uint64_t partBits = CodeBitCount(partCounts[static_cast<std::size_t>(piece.counts)], table);
    if (piece.begin == 0) {
      memberBits = partBits;
      open = j;
      continue;
    }
    const std::uint8_t* data = bytesOf(piece.member);
    const std::size_t limit = std::min(piece.end, piece.begin + kAlignScanBytes);
    std::size_t at = piece.begin;
    std::uint64_t bits = memberBits;
    while (bits % 8 != 0 && at < limit) bits += codeBits[data[at++]];
    memberBits += partBits;
    if (bits % 8 == 0) {
      pieces[open].end = at;
      piece.begin = at;
      piece.startBits = bits;
      open = j;
    } else {
      pieces[open].end = piece.end;
      piece.begin = piece.end;
      piece.startBits = memberBits;
    }
  }
}

}  // namespace zorvik::ls11
