// The encode plan. Contract in encode_plan.h.

#include "codec/engine/encode_plan.h"

#include <algorithm>

namespace zorvik::ls11 {

EncodePlan PlanEncode(std::span<const std::size_t> sizes, unsigned threads) {
  // On one thread: runs of whole members of about a mebibyte. On several:
  // about kUnitsPerThread units a thread of equal size, a large member cut
  // into parts where a unit fills up.
  std::size_t total = 0;
  for (std::size_t n : sizes) total += n;
  const bool cut = threads > 1;
  const std::size_t unitBytes = cut ? std::max(kMinUnitBytes, total / (kUnitsPerThread * threads)) : kBatchBytes;
  EncodePlan plan;
  std::vector<EncodePiece>& pieces = plan.pieces;
  std::size_t fill = unitBytes;  // the first piece opens a unit
  std::int32_t parts = 0;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const std::size_t n = sizes[k];
    const std::size_t first = pieces.size();
    std::size_t at = 0;
    do {
      if (fill >= unitBytes) plan.units.push_back(pieces.size()), fill = 0;
      const std::size_t room = unitBytes - fill;
      const std::size_t rest = n - at;
      std::size_t take = rest;
      if (cut && rest > room && rest - room >= kMinPartBytes) {
        if (room < kMinPartBytes) {
          fill = unitBytes;  // too little room for a part: it starts the next unit
          continue;
        }
        take = room;
      }
      pieces.push_back({k, at, at + take, -1, 0});
      fill += take + kPieceCost;
      at += take;
    } while (at < n);
    if (pieces.size() - first > 1)
      for (std::size_t j = first; j < pieces.size(); ++j) pieces[j].counts = parts++;
  }
  plan.units.push_back(pieces.size());
  plan.parts = static_cast<std::size_t>(parts);
  return plan;
}

void PlaceParts(EncodePlan& plan, std::span<const ByteSpan> members, std::span<const ByteCounts> partCounts,
                const CodeTable& table, const std::uint8_t* codeBits) {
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
    const std::uint8_t* data = members[piece.member].data();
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
