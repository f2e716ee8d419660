#pragma once
// The bit readers of the stream decoder. A coded stream is read most
// significant bit of each byte first; a reader's position counts the bits
// read so far from the top bit of the stream's first byte.
//
// The two fast readers, HeldBits and LoadedBits, share one shape:
//   Peek()   gives a 64-bit word whose top bit is the bit at the position.
//            At least kPeekBits (56) of its top bits are the stream's next
//            bits; Avail() says how many exactly (56 to 64). The bits below
//            them are not zero and must not be used.
//   Consume(n, shifted) moves the position on by n bits, n <= Avail() of
//            the word that Peek() gave, where shifted is that word moved up
//            by n (the readers that keep their bits take it; the others
//            ignore it). Between Peek() and Consume() nothing else is read.
//   Position(data) is the position in bits, and Make(data, size, position)
//            starts a reader there, so that a decoder can hand a stream from
//            one reader to another at any bit. Holds(data, size) says
//            whether the reader can address the stream at all.
// A fast reader may be used only while CanLoad(): every load it makes then
// lies whole inside the stream (8 bytes from a byte at or below
// size - 8). BitCursor is the checked reader: its Peek() shows 57 bits or
// more while CanPeek(), and TakeBit() reads one bit anywhere before the end.
//
// Which lane uses which reader, and why:
//   HeldBits    one member alone, two members in lockstep, and the token
//               loop's lanes (one or two). It keeps the
//               bits in hand between steps and issues the next load before
//               they run out, so that the load does not wait on the table
//               lookups of the step before. Four words a lane: two lanes and
//               their outputs still fit in the registers.
//   LoadedBits  three members in lockstep. One word a lane (the position as
//               an address times 8), loading at every step: its load waits
//               on the step before, but three lanes stay in registers where
//               three HeldBits lanes would spill to the stack.
//   BitCursor   every token the fast loops leave: the end of the stream,
//               long codes and all of the format's checks, bit by bit where
//               needed.

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/endian.h"

namespace zorvik::ls11 {

// The stream bits a fast reader's Peek() always shows.
inline constexpr unsigned kPeekBits = 56;

// A read position over a stream with every bit checked.
class BitCursor {
 public:
  explicit BitCursor(ByteSpan stream)
      : data_(stream.data()), size_(stream.size()), bitCount_(std::uint64_t{stream.size()} * 8) {}

  // True when one load can show the next 57 bits or more (at least
  // kPeekBits).
  bool CanPeek() const { return (pos_ >> 3) + 8 <= size_; }
  // Unchecked: requires CanPeek(). The next bit is the top bit.
  std::uint64_t Peek() const { return LoadBigEndian64(data_ + (pos_ >> 3)) << (pos_ & 7); }
  void Skip(unsigned bits) { pos_ += bits; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint64_t position() const { return pos_; }
  void Seek(std::uint64_t pos) { pos_ = pos; }
  std::uint64_t Remaining() const { return bitCount_ - pos_; }
  // Checked by the caller: requires Remaining() > 0.
  unsigned TakeBit() {
    const unsigned bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
    ++pos_;
    return bit;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t bitCount_;
  std::uint64_t pos_ = 0;
};

// The fast readers. HeldBits: the stream position is
// 8 * (next - data) - avail.
struct HeldBits {
  const std::uint8_t* next;      // the byte after the last whole byte in `bits`
  const std::uint8_t* lastLoad;  // loads start at or below this byte
  std::uint64_t bits;
  unsigned avail;

  static HeldBits Make(const std::uint8_t* data, std::size_t size, std::uint64_t position) {
    HeldBits b{data + (position >> 3), data + (size - 8), 0, 0};
    // The rest of a partly read byte. When no load fits, next passes lastLoad
    // and the lane takes no step.
    const unsigned skip = static_cast<unsigned>(position & 7);
    if (skip != 0) {
      if (b.CanLoad()) b.bits = LoadBigEndian64(b.next) << skip;
      b.next += 1;
      b.avail = 8 - skip;
    }
    return b;
  }
  static bool Holds(const std::uint8_t*, std::size_t) { return true; }
  std::uint64_t Position(const std::uint8_t* data) const { return std::uint64_t(next - data) * 8 - avail; }
  bool CanLoad() const { return next <= lastLoad; }
  // While CanLoad(): the steps after the next one that can load, for steps
  // that consume at most kPeekBits each (a step moves next on by 7 bytes
  // at most).
  std::uint64_t StepsLeft() const { return static_cast<std::uint64_t>(lastLoad - next) / 7; }
  unsigned Avail() const { return avail; }
  std::uint64_t Peek() {
    bits |= LoadBigEndian64(next) >> avail;
    next += (63 - avail) >> 3;
    // The whole bytes taken bring the bits in hand to 56 plus the odd bits
    // of a partly read byte, which is avail | 56.
    static_assert(kPeekBits == 56);
    avail |= 56;
    return bits;
  }
  void Consume(unsigned n, std::uint64_t shifted) {
    bits = shifted;
    avail -= n;
  }
};

// LoadedBits: the position of the next bit as its byte's address times 8
// plus the bit within that byte.
struct LoadedBits {
  std::uint64_t pos;
  std::uint64_t lastPos;  // loads start at or below this position

  static std::uint64_t At(const std::uint8_t* p) { return std::uint64_t(reinterpret_cast<std::uintptr_t>(p)) << 3; }
  static LoadedBits Make(const std::uint8_t* data, std::size_t size, std::uint64_t position) {
    // When no load fits, lastPos lies below pos and the lane takes no step.
    return LoadedBits{At(data) + position, At(data + (size - 8)) + 7};
  }
  // Addresses with any of their top three bits set (tagged pointers) do not
  // fit; their streams go the other way.
  static bool Holds(const std::uint8_t* data, std::size_t size) {
    return (std::uint64_t(reinterpret_cast<std::uintptr_t>(data + size)) >> 61) == 0;
  }
  std::uint64_t Position(const std::uint8_t* data) const { return pos - At(data); }
  bool CanLoad() const { return pos <= lastPos; }
  unsigned Avail() const { return 64 - static_cast<unsigned>(pos & 7); }
  std::uint64_t Peek() const {
    return LoadBigEndian64(reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(pos >> 3))) << (pos & 7);
  }
  void Consume(unsigned n, std::uint64_t) { pos += n; }
};

}  // namespace zorvik::ls11
