#pragma once
// The statistics walk: one member's stream read token by token, without
// producing its bytes, for the counts and maxima of StreamStats. It reads
// exactly the stream's bytes; a stream that does not decode (a prefix
// longer than 31 bits, a value above 2^31 - 1, a copy reaching before the
// first byte) gives the tokens before the fault. Safe on any bytes.

#include <cstdint>

#include "base/bytes.h"
#include "codec/stream_limits.h"

namespace zorvik::ls11 {

StreamStats WalkStreamStats(ByteSpan stream, std::int64_t decSize);

}  // namespace zorvik::ls11
