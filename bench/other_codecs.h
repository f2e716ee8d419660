#pragma once
// The codecs the LS11 levels are measured beside, on one member at a time:
// gzip -9 (zlib's compress2 at level 9), xz -9 (liblzma's easy preset 9 with
// the CRC64 check that the xz tool writes) and zstd -19 (ZSTD_compress).

#include <string>
#include <vector>

#include "base/bytes.h"

namespace zorvik::bench {

struct OtherCodec {
  std::string name;  // as in the benchmarks' names: gzip-9, xz-9, zstd-19
  ByteArray (*compress)(ByteSpan plain);
  // plain arrives sized to the member's bytes.
  void (*decompress)(ByteSpan packed, ByteArray& plain);
};

const std::vector<OtherCodec>& OtherCodecs();

// zlib's compress2 at the given level (a zlib stream, not a gzip file).
ByteArray Deflate(ByteSpan plain, int level);

}  // namespace zorvik::bench
