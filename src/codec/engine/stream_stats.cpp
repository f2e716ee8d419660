// The statistics walk. Contract in stream_stats.h.

#include "codec/engine/stream_stats.h"

#include <algorithm>
#include <bit>

#include "base/endian.h"

namespace zorvik::ls11 {
namespace {

// The stream's bits in a 64-bit buffer, the next bit at its top: avail_
// of them are the stream's, and the bits below them are the stream's too or,
// past its end, zero-bits.
class BitCursor {
 public:
  explicit BitCursor(ByteSpan stream) : p_(stream.data()), end_(stream.data() + stream.size()) { Refill(); }

  // The next value, its code's bits in codeBits; false when the stream ends
  // inside the code or the code is no value of the format.
  bool Value(std::uint32_t& value, unsigned& codeBits) {
    if (avail_ < 62) Refill();
    const auto ones = static_cast<unsigned>(std::countl_one(buf_));
    if (ones >= 31) return false;  // a prefix longer than 31 bits
    const unsigned k = ones + 1;
    std::uint64_t suffix;
    if (2 * k <= avail_) {
      suffix = (buf_ << k) >> (64 - k);
      Skip(2 * k);
    } else {
      // The stream's end, or a code longer than the buffer holds.
      if (p_ == end_ || k > avail_) return false;
      Skip(k);
      Refill();
      if (k > avail_) return false;
      suffix = buf_ >> (64 - k);
      Skip(k);
    }
    const std::uint64_t v = (std::uint64_t{1} << k) - 2 + suffix;
    if (v > 0x7FFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    codeBits = 2 * k;
    return true;
  }

 private:
  // At least 56 bits in the buffer, or all the stream has left.
  void Refill() {
    if (end_ - p_ >= 8) {
      buf_ |= LoadBigEndian64(p_) >> avail_;
      const unsigned take = (63 - avail_) >> 3;
      p_ += take;
      avail_ += 8 * take;
    } else {
      for (; avail_ <= 56 && p_ < end_; avail_ += 8) buf_ |= std::uint64_t{*p_++} << (56 - avail_);
    }
  }
  void Skip(unsigned n) {  // n < 64, n <= avail_
    buf_ <<= n;
    avail_ -= n;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t buf_ = 0;
  unsigned avail_ = 0;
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
