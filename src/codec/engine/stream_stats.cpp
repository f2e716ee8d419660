// The statistics walk. Contract in stream_stats.h.

#include "codec/engine/stream_stats.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/endian.h"

namespace zorvik::ls11 {
namespace {

// The stream's bits from a position on, 57 or more at a time, zero-bits
// past its end.
class BitCursor {
 public:
  explicit BitCursor(ByteSpan stream) : s_(stream), total_(std::uint64_t{stream.size()} * 8) {}

  // The next value, its code's bits in codeBits; false when the stream ends
  // inside the code or the code is no value of the format.
  bool Value(std::uint32_t& value, unsigned& codeBits) {
    std::uint64_t w = Window();
    const auto ones = static_cast<unsigned>(std::countl_one(w));
    if (ones >= 31) return false;  // a prefix longer than 31 bits
    const unsigned k = ones + 1;
    if (pos_ + 2 * k > total_) return false;
    std::uint64_t suffix;
    if (2 * k <= 57) {
      suffix = (w << k) >> (64 - k);
    } else {
      pos_ += k;
      w = Window();
      suffix = w >> (64 - k);
      pos_ -= k;
    }
    pos_ += 2 * k;
    const std::uint64_t v = (std::uint64_t{1} << k) - 2 + suffix;
    if (v > 0x7FFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    codeBits = 2 * k;
    return true;
  }

 private:
  std::uint64_t Window() const {
    const std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
    std::uint64_t w = 0;
    if (byte + 8 <= s_.size()) {
      w = LoadBigEndian64(s_.data() + byte);
    } else if (byte < s_.size()) {
      std::uint8_t tail[8] = {};
      std::memcpy(tail, s_.data() + byte, s_.size() - byte);
      w = LoadBigEndian64(tail);
    }
    return w << (pos_ & 7);
  }

  ByteSpan s_;
  std::uint64_t total_;
  std::uint64_t pos_ = 0;
};

}  // namespace

StreamStats WalkStreamStats(ByteSpan stream, std::int64_t decSize) {
  StreamStats st;
  st.decodedBytes = decSize > 0 ? static_cast<std::uint64_t>(decSize) : 0;
  st.storedBytes = stream.size();
  BitCursor bits(stream);
  std::uint64_t produced = 0;
  while (produced < st.decodedBytes) {
    std::uint32_t v = 0;
    unsigned code = 0;
    if (!bits.Value(v, code)) break;
    if (v < 256) {
      ++st.literals;
      ++produced;
    } else if (v == 256) {
      ++st.noOps;
    } else {
      std::uint32_t w = 0;
      unsigned lengthCode = 0;
      if (!bits.Value(w, lengthCode)) break;
      const std::uint32_t distance = v - 256;
      if (distance > produced || w > 0x7FFFFFFFu - 3) break;
      const std::uint32_t length = w + 3;
      ++st.copies;
      st.copiedBytes += std::min<std::uint64_t>(length, st.decodedBytes - produced);
      produced += length;
      st.longestDistance = std::max(st.longestDistance, distance);
      st.longestCopy = std::max(st.longestCopy, length);
      st.largestCopyValue = std::max({st.largestCopyValue, v, w});
      st.longestCopyCode = std::max({st.longestCopyCode, code, lengthCode});
      st.largestValue = std::max(st.largestValue, w);
      st.longestCode = std::max(st.longestCode, lengthCode);
    }
    st.largestValue = std::max(st.largestValue, v);
    st.longestCode = std::max<std::uint32_t>(st.longestCode, code);
  }
  return st;
}

}  // namespace zorvik::ls11
