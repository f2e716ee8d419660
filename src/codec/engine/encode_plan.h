#pragma once
// The encode plan: how the work of coding an archive's members is cut into
// pieces and units for the encoder's threads. A piece is a whole member or,
// when several threads share the work, a part of a large member; a unit is a
// run of pieces in archive order that one thread takes at a time, about the
// same number of bytes as every other unit. On one thread units are runs of
// whole members of about kBatchBytes.
//
// PlanEncode is a pure function of the members' sizes and the thread count.
// PlaceParts then moves each part's start to where its member's code bits
// reach a byte boundary, so that every part writes whole bytes of its own
// and the parts coded apart give the bytes of the member coded whole.
// Nothing here throws but std::bad_alloc.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "codec/engine/stream_coder.h"

namespace zorvik::ls11 {

struct EncodePiece {
  std::size_t member = 0;
  std::size_t begin = 0, end = 0;  // the member's bytes [begin, end)
  std::int32_t counts = -1;        // the part's slot of counts; -1 for a whole member
  // The member's code bits before begin; a multiple of 8 for a part that is
  // not empty. Set by PlaceParts.
  std::uint64_t startBits = 0;
  friend bool operator==(const EncodePiece&, const EncodePiece&) = default;
};

struct EncodePlan {
  std::vector<EncodePiece> pieces;
  std::vector<std::size_t> units;  // the first piece of each unit, then pieces.size()
  std::size_t parts = 0;           // pieces that are parts of a member: counts slots 0 .. parts - 1
  std::size_t unitCount() const { return units.size() - 1; }
};

// Units on one thread: runs of whole members of about this many bytes.
inline constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
// On several threads: units of at least kMinUnitBytes, about kUnitsPerThread
// of them a thread; no part of a member is shorter than kMinPartBytes. Each
// piece counts kPieceCost bytes more than its length, for the work of
// starting it.
inline constexpr std::size_t kMinUnitBytes = std::size_t{256} << 10;
inline constexpr std::size_t kUnitsPerThread = 8;
inline constexpr std::size_t kMinPartBytes = std::size_t{64} << 10;
inline constexpr std::size_t kPieceCost = 64;
// Members of this many bytes or more keep their byte counts, from which
// their stored sizes follow without a second pass. A member cut into parts
// (two parts at least) has counts of its own.
inline constexpr std::size_t kKeepCountsFrom = 16 * 1024;
static_assert(2 * kMinPartBytes >= kKeepCountsFrom, "a member cut into parts has counts of its own");
// A part starts where the member's code bits reach a byte boundary, at most
// this many bytes after its planned start; otherwise it joins the part
// before it.
inline constexpr std::size_t kAlignScanBytes = std::size_t{4} << 10;

// The pieces and units for `count` members, member k of sizeOf(k) bytes,
// on `threads` threads (members are cut into parts only when threads > 1).
// A template, so that the encoder makes no array of its members' sizes.
template <class SizeOf>
EncodePlan PlanEncode(std::size_t count, SizeOf&& sizeOf, unsigned threads);
inline EncodePlan PlanEncode(std::span<const std::size_t> sizes, unsigned threads) {
  return PlanEncode(sizes.size(), [sizes](std::size_t k) { return sizes[k]; }, threads);
}

// Once the code table is known: where each part's stream starts. partCounts
// holds each part's byte counts (slot piece.counts), codeBits each byte's
// code length, bytesOf(k) the first byte of member k.
void PlaceParts(EncodePlan& plan, const std::function<const std::uint8_t*(std::size_t)>& bytesOf,
                std::span<const ByteCounts> partCounts, const CodeTable& table, const std::uint8_t* codeBits);

// ---- PlanEncode --------------------------------------------------------------

template <class SizeOf>
EncodePlan PlanEncode(std::size_t count, SizeOf&& sizeOf, unsigned threads) {
  // On one thread: runs of whole members of about a mebibyte. On several:
  // about kUnitsPerThread units a thread of equal size, a large member cut
  // into parts where a unit fills up.
  std::size_t total = 0;
  for (std::size_t k = 0; k < count; ++k) total += sizeOf(k);
  const bool cut = threads > 1;
  const std::size_t unitBytes = cut ? std::max(kMinUnitBytes, total / (kUnitsPerThread * threads)) : kBatchBytes;
  EncodePlan plan;
  std::vector<EncodePiece>& pieces = plan.pieces;
  std::size_t fill = unitBytes;  // the first piece opens a unit
  std::int32_t parts = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t n = sizeOf(k);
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

}  // namespace zorvik::ls11
