// The encoder side of the member streams: byte counts, stored sizes and the
// literal-only coder.

#include <algorithm>

#include "codec/endian.h"
#include "codec/ls11_stream.h"

namespace zorvik::ls11 {

void CountBytes(ByteSpan data, ByteCounts& counts) {
  // Four tables, so that runs of one value do not wait on one counter.
  std::uint32_t partial[4][256] = {};
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  while (n > 0) {
    // Chunks small enough that no 32-bit counter can overflow.
    const std::size_t chunk = std::min<std::size_t>(n, std::size_t{1} << 30);
    std::size_t i = 0;
    for (; i + 4 <= chunk; i += 4) {
      ++partial[0][p[i]];
      ++partial[1][p[i + 1]];
      ++partial[2][p[i + 2]];
      ++partial[3][p[i + 3]];
    }
    for (; i < chunk; ++i) ++partial[0][p[i]];
    for (std::size_t b = 0; b < 256; ++b) {
      counts[b] += std::uint64_t{partial[0][b]} + partial[1][b] + partial[2][b] + partial[3][b];
      partial[0][b] = partial[1][b] = partial[2][b] = partial[3][b] = 0;
    }
    p += chunk;
    n -= chunk;
  }
}

std::int64_t CodedSize(const ByteCounts& memberCounts, const CodeTable& table) {
  std::uint64_t bits = 0;
  for (std::size_t b = 0; b < 256; ++b) bits += memberCounts[b] * table[b].bits;
  return static_cast<std::int64_t>(bits / 8 + 1);
}

std::int64_t CodedSize(ByteSpan member, const CodeTable& table) {
  ByteCounts counts{};
  CountBytes(member, counts);
  return CodedSize(counts, table);
}

void EncodeStream(ByteSpan member, const CodeTable& table, std::uint8_t* out) {
  // Codes gather in the low bits of acc, pendingBits of them not yet written.
  // In the main loop three codes (at most 48 bits) go in at a time and every
  // whole byte goes out with one 8-byte store, which may write up to 8 bytes
  // past the last whole byte; the loop stops while that stays inside the
  // stream: every code takes at least 2 bits, so while 64 bytes are still to
  // be coded at least 16 bytes of the stream are still to come. The tail
  // writes byte by byte.
  std::uint64_t acc = 0;
  unsigned pendingBits = 0;
  const std::uint8_t* p = member.data();
  const std::uint8_t* const last = p + member.size();
  while (last - p >= 64) {
    const LiteralCode a = table[p[0]], b = table[p[1]], c = table[p[2]];
    p += 3;
    // The three codes are joined first, off the chain through acc.
    const std::uint64_t joined = (std::uint64_t{a.code} << (b.bits + c.bits)) | (std::uint64_t{b.code} << c.bits) | c.code;
    const unsigned bits = a.bits + b.bits + c.bits;
    acc = (acc << bits) | joined;
    pendingBits += bits;
    StoreBigEndian64(out, acc << (64 - pendingBits));
    out += pendingBits >> 3;
    pendingBits &= 7;
  }
  for (; p < last; ++p) {
    const LiteralCode code = table[*p];
    acc = (acc << code.bits) | code.code;
    pendingBits += code.bits;
    for (; pendingBits >= 8; pendingBits -= 8) *out++ = static_cast<std::uint8_t>(acc >> (pendingBits - 8));
  }
  // The flush byte: the last bits moved to the top, zero-bits below; 00 when
  // the codes ended on a byte boundary.
  *out = static_cast<std::uint8_t>(acc << (8 - pendingBits));
}

}  // namespace zorvik::ls11
