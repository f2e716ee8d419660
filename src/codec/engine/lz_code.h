#pragma once
// The LS11 value code as the LZ encoder prices and writes it. A value v is
// coded in 2k bits, k = floor(log2(v + 2)): k - 1 one-bits and a zero-bit,
// then v - (2^k - 2) in k bits, most significant bit first. A literal is the
// value of its symbol (0..255); a copy is the value 256 + distance followed by
// the value length - 3.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik::lz {

inline constexpr std::uint32_t kMinCopy = 3;

// Bits of the code of v (v + 2 must fit 32 bits).
constexpr unsigned ValueBits(std::uint32_t v) { return 2u * (static_cast<unsigned>(std::bit_width(v + 2u)) - 1u); }

constexpr unsigned CopyBits(std::uint32_t distance, std::uint32_t length) {
  return ValueBits(256u + distance) + ValueBits(length - kMinCopy);
}

// A bit stream being written, most significant bit of each byte first. The
// bytes hold every whole byte written; the bits of an unfinished byte wait in
// the accumulator.
class BitWriter {
 public:
  void Clear() {
    bytes_.clear();
    acc_ = 0;
    pending_ = 0;
  }
  // count <= 32 bits, the low bits of bits.
  void PutBits(std::uint32_t bits, unsigned count) {
    acc_ = (acc_ << count) | bits;
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      bytes_.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
    }
  }
  void PutValue(std::uint32_t v) {
    const unsigned k = static_cast<unsigned>(std::bit_width(v + 2u)) - 1u;
    const std::uint32_t base = (std::uint32_t{1} << k) - 2u;
    PutBits(base, k);
    PutBits(v - base, k);
  }
  // Appends another writer's bits, as if they had been written here.
  void Append(const BitWriter& other) {
    for (const std::uint8_t b : other.bytes_) PutBits(b, 8);
    if (other.pending_ > 0) PutBits(static_cast<std::uint32_t>(other.acc_) & ((1u << other.pending_) - 1u), other.pending_);
  }
  std::uint64_t BitCount() const { return std::uint64_t{bytes_.size()} * 8 + pending_; }
  std::size_t StreamBytes() const { return bytes_.size() + 1; }
  // The stream as the literal writer ends one: the unfinished byte padded
  // with zero-bits, or one whole 00 byte when the codes end on a byte
  // boundary; floor(bits / 8) + 1 bytes.
  void Finish(std::uint8_t* out) const {
    for (std::size_t i = 0; i < bytes_.size(); ++i) out[i] = bytes_[i];
    out[bytes_.size()] = static_cast<std::uint8_t>(pending_ == 0 ? 0 : (acc_ << (8 - pending_)));
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;
};

}  // namespace zorvik::lz
