#pragma once
// What every stream an encoder writes must keep to, so that any decoder of
// the format reads it: checked by walking its tokens. Every value within the
// 32-bit signed range; no value 256 where a token starts; every copy's
// distance 1 to the symbols produced so far (a copy's length is 3 or more by
// its code); the codes ending exactly at the decoded size, then zero-bits to
// the end of that byte and one whole 00 byte when the codes end on a byte
// boundary, as the literal writer ends its streams. Given limits, every copy
// keeps them too (its distance, length, both values and both codes).

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "codec/clsLS11.h"
#include "codec/stream_limits.h"

namespace zorvik::rules {

struct Report {
  std::string fault;  // empty when every rule holds
  std::size_t literals = 0, copies = 0;
};

// One member's stream, which must decode to exactly decSize symbols.
Report WalkStream(ByteSpan stream, std::uint32_t decSize, const StreamLimits& limits = {});

// A whole archive of these members: the writer's header, a dictionary that
// is a permutation, the entries and the streams back to back, each stream
// walked; the literals and copies of all streams together.
Report WalkArchive(ByteSpan archive, const MemberList& members, const StreamLimits& limits = {});

}  // namespace zorvik::rules
