#pragma once
// Matching the members of a rebuild with those of its base archive: which
// base member, if any, decodes to each member's bytes, so that the rebuild
// can keep that member's stream as it is. Every base member is decoded on
// the decode schedule, so the matching also checks the whole base, with the
// schedule's faults. Nothing here throws but std::bad_alloc.

#include <cstddef>
#include <cstdint>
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

// base: the base's members as cut out of it; members: the rebuild's.
// Holds at most one decoded base member per thread besides what it is
// given.
MatchResult MatchMembers(std::span<const MemberStream> base, const DecodeTable& table,
                         std::span<const ByteSpan> members, unsigned threads, Progress* progress);

}  // namespace zorvik::ls11
