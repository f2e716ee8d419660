#pragma once
// The LS11 value code as the LZ encoder prices and writes it. A value v is
// coded in 2k bits, k = floor(log2(v + 2)): k - 1 one-bits and a zero-bit,
// then v - (2^k - 2) in k bits, most significant bit first. A literal is the
// value of its symbol (0..255); a copy is the value 256 + distance followed by
// the value length - 3.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/endian.h"

namespace zorvik::lz {

inline constexpr std::uint32_t kMinCopy = 3;

// Bits of the code of v (v + 2 must fit 32 bits).
constexpr unsigned ValueBits(std::uint32_t v) { return 2u * (static_cast<unsigned>(std::bit_width(v + 2u)) - 1u); }

constexpr unsigned CopyBits(std::uint32_t distance, std::uint32_t length) {
  return ValueBits(256u + distance) + ValueBits(length - kMinCopy);
}

// A bit stream being written, most significant bit of each byte first. The
// buffer holds every whole byte written (the first used_ of its capacity_
// bytes, which double when full, with room for a word's store past them);
// the bits of an unfinished byte wait in the accumulator.
class BitWriter {
 public:
  void Clear() {
    used_ = 0;
    acc_ = 0;
    pending_ = 0;
  }
  void Reserve(std::size_t bytes) {
    if (bytes > capacity_) Grow(bytes);
  }
  // 1 <= count <= 32 bits, the low bits of bits. No branch on the bits:
  // the pending bits go out as a whole word each time and the whole bytes
  // among them are passed; fewer than 8 bits stay pending.
  void PutBits(std::uint32_t bits, unsigned count) {
    acc_ = (acc_ << count) | bits;
    pending_ += count;
    if (capacity_ - used_ < 8) Grow(std::max<std::size_t>(64, 2 * capacity_));
    StoreBigEndian64(bytes_.get() + used_, acc_ << (64 - pending_));
    used_ += pending_ >> 3;
    pending_ &= 7;
  }
  // The codes of n bytes from a table of {bits, count} by byte value (each
  // count 1 to 16), with the state in registers: the writer's own fields
  // would be reloaded after every word it stores.
  template <class Codes>
  void PutCodes(const std::uint8_t* p, std::size_t n, const Codes& codes) {
    if (capacity_ - used_ < 2 * n + 8) Grow(std::max(used_ + 2 * n + 8, 2 * capacity_));
    std::uint64_t acc = acc_;
    unsigned pending = pending_;
    std::uint8_t* out = bytes_.get() + used_;
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = codes[p[i]];
      acc = (acc << c.count) | c.bits;
      pending += c.count;
      StoreBigEndian64(out, acc << (64 - pending));
      out += pending >> 3;
      pending &= 7;
    }
    acc_ = acc;
    pending_ = pending;
    used_ = static_cast<std::size_t>(out - bytes_.get());
  }
  void PutValue(std::uint32_t v) {
    const unsigned k = static_cast<unsigned>(std::bit_width(v + 2u)) - 1u;
    const std::uint32_t base = (std::uint32_t{1} << k) - 2u;
    if (k <= 16) {
      PutBits((base << k) | (v - base), 2 * k);
    } else {
      PutBits(base, k);
      PutBits(v - base, k);
    }
  }
  // Appends another writer's bits, as if they had been written here.
  void Append(const BitWriter& other) {
    for (std::size_t i = 0; i < other.used_; ++i) PutBits(other.bytes_[i], 8);
    if (other.pending_ > 0)
      PutBits(static_cast<std::uint32_t>(other.acc_ & ((std::uint64_t{1} << other.pending_) - 1)), other.pending_);
  }
  std::uint64_t BitCount() const { return std::uint64_t{used_} * 8 + pending_; }
  std::size_t StreamBytes() const { return used_ + pending_ / 8 + 1; }
  // The stream as the literal writer ends one: the unfinished byte padded
  // with zero-bits, or one whole 00 byte when the codes end on a byte
  // boundary; floor(bits / 8) + 1 bytes.
  void Finish(std::uint8_t* out) const {
    std::copy(bytes_.get(), bytes_.get() + used_, out);
    out += used_;
    if (pending_ == 0) {
      out[0] = 0;
      return;
    }
    const std::uint64_t rest = acc_ << (64 - pending_);  // the pending bits at the top
    for (unsigned i = 0; i <= pending_ / 8; ++i) out[i] = static_cast<std::uint8_t>(rest >> (56 - 8 * i));
  }

 private:
  void Grow(std::size_t capacity) {
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[capacity]);
    std::copy(bytes_.get(), bytes_.get() + used_, bigger.get());
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0, used_ = 0;
  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;  // bits in the low end of acc_, below 8
};

}  // namespace zorvik::lz
