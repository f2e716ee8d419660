#pragma once
// Matching the members of a rebuild with those of its base archive: which
// base member, if any, decodes to each member's bytes, so that the rebuild
// can keep that member's stream as it is. Every base member is decoded on
// the decode schedule, so the matching also checks the whole base, with the
// schedule's faults. Nothing here throws but std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/progress.h"
#include "codec/engine/decode_schedule.h"

namespace zorvik::ls11 {

struct MatchResult {
  // For each member, a base member whose decoded bytes are the same (the
  // one at the member's own place when that one is, else the first such in
  // table order, so that an unchanged rebuild keeps every stream where it
  // was), or -1. Meaningful only when the decoding did not fail.
  std::vector<std::int64_t> found;
  ScheduleResult decode;  // the base's decoding, as ScheduleDecode gives it
};

// The matching in pieces, for members that are not all in memory at once:
// each member known by its size and MatchHash, its bytes compared through
// same(i, bytes) only when a decoded base member has both (same runs on the
// decoding threads, several at once). base: members first to first +
// base.size() - 1 of the base, as cut out of it; found holds, for each
// member, the match among the base members seen so far (-1: none) and is
// updated, so that calls over the base's members in table order give
// MatchResult's found.
struct MemberKey {
  std::int64_t size = 0;
  std::uint64_t hash = 0;
};
std::uint64_t MatchHash(ByteSpan bytes);
using SameBytes = std::function<bool(std::size_t member, ByteSpan bytes)>;
ScheduleResult MatchRange(std::span<const MemberStream> base, std::size_t first, const DecodeTable& table,
                          std::span<const MemberKey> members, const SameBytes& same, std::vector<std::int64_t>& found,
                          unsigned threads, Progress* progress);

// base: the base's members as cut out of it; members: the rebuild's.
// Holds at most one decoded base member per thread besides what it is
// given.
MatchResult MatchMembers(std::span<const MemberStream> base, const DecodeTable& table,
                         std::span<const ByteSpan> members, unsigned threads, Progress* progress);

}  // namespace zorvik::ls11
