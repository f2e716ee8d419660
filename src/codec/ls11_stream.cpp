#include "codec/ls11_stream.h"

#include "base/endian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <exception>
#include <memory>
#include <type_traits>

namespace zorvik::ls11 {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// The largest length value whose length (value + 3) is still a 32-bit count.
constexpr std::int64_t kMaxLengthValue = kInt32Max - 3;

[[noreturn]] void Raise(FailureKind kind, const char* procName) { throw Failure(kind, procName); }

// A read position over a stream, in bits, most significant bit of each byte
// first.
class BitCursor {
 public:
  explicit BitCursor(ByteSpan stream)
      : data_(stream.data()), size_(stream.size()), bitCount_(std::uint64_t{stream.size()} * 8) {}

  // True when one load can show the next 57 bits or more.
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

// One code read bit by bit, with every check of the format: the end of the
// stream inside a code (false: the code is dropped), prefixes that are too
// long, values beyond 32 bits.
bool ReadValueChecked(BitCursor& in, std::int64_t& value) {
  // Fnc_GetWeylVal: the prefix. Its bit counter is 8 bits wide, so a prefix
  // run past 255 bits overflows whether or not its zero-bit ever comes.
  unsigned ones = 0;
  for (;;) {
    if (in.Remaining() == 0) return false;
    if (in.TakeBit() == 0) break;
    if (++ones == 256) Raise(FailureKind::Overflow, "Fnc_GetWeylVal");
  }
  const unsigned k = ones + 1;
  if (k > 255) Raise(FailureKind::Overflow, "Fnc_GetWeylVal");
  if (k > 31) Raise(FailureKind::IndexOutOfRange, "Fnc_GetWeylVal");  // no base value for k
  // Fnc_GetPosVal: the suffix.
  if (in.Remaining() < k) return false;
  std::int64_t suffix = 0;
  for (unsigned i = 0; i < k; ++i) suffix = suffix * 2 + in.TakeBit();
  value = ((std::int64_t{1} << k) - 2) + suffix;
  if (value > kInt32Max) Raise(FailureKind::Overflow, "Fnc_GetPosVal");
  return true;
}

// Reads the next value; false when the stream ends inside it.
inline bool ReadValue(BitCursor& in, std::int64_t& value) {
  if (in.CanPeek()) {
    const std::uint64_t window = in.Peek();
    const unsigned ones = static_cast<unsigned>(std::countl_one(window));
    if (ones < 28) {  // the whole code, at most 56 bits, is in the window
      const unsigned k = ones + 1;
      const std::uint64_t suffix = (window << k) >> (64 - k);
      value = static_cast<std::int64_t>((std::uint64_t{1} << k) - 2 + suffix);
      in.Skip(2 * k);
      return true;
    }
  }
  return ReadValueChecked(in, value);
}

// CopyWithin for a copy that has at least 64 bytes of room after it, which
// it may overwrite: whole chunks, whose sources lie before their targets.
// Most copies are short, so the first 64 bytes go without a loop.
inline void CopyAhead(std::uint8_t* dst, std::uint64_t distance, std::uint64_t n) {
  const std::uint8_t* src = dst - distance;
  std::uint8_t* const stop = dst + n;
  if (distance >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 16, src + 16, 16);
    std::memcpy(dst + 32, src + 32, 16);
    std::memcpy(dst + 48, src + 48, 16);
    for (dst += 64, src += 64; dst < stop; dst += 16, src += 16) std::memcpy(dst, src, 16);
  } else if (distance >= 8) {
    do {
      std::memcpy(dst, src, 8);
      dst += 8, src += 8;
    } while (dst < stop);
  } else if (distance == 1) {
    std::memset(dst, src[0], static_cast<std::size_t>(n));
  } else {
    while (dst < stop) *dst++ = *src++;
  }
}

// Appends n bytes, each the byte distance positions before it (the source
// may overlap the bytes being written).
inline void CopyWithin(std::uint8_t* dst, std::int64_t distance, std::int64_t n) {
  const std::uint8_t* src = dst - distance;
  if (distance == 1) {
    std::memset(dst, src[0], static_cast<std::size_t>(n));
  } else if (distance >= n) {
    std::memcpy(dst, src, static_cast<std::size_t>(n));
  } else if (distance >= 8) {
    for (; n >= 8; n -= 8, dst += 8, src += 8) std::memcpy(dst, src, 8);
    for (; n > 0; --n) *dst++ = *src++;
  } else {
    for (; n > 0; --n) *dst++ = *src++;
  }
}

constexpr unsigned kWindowShift = 64 - DecodeTable::kWindowBits;
// The bits taken sit in the entry's low six bits, so that the entry itself
// is the shift count of the bit buffer: nothing stands between the table
// load and the next lookup.
inline unsigned Taken(std::uint32_t e) { return e & 63; }
inline unsigned Literals(std::uint32_t e) { return e >> 30; }

// The entry for the bits at the top of w. The wide lookup also decodes the
// long literals (14 and 16 bits) from a second part of the table, indexed by
// the 10 bits after a run of six one-bits; it costs a little on every lookup
// and pays where long literals are common.
template <bool kWide>
inline std::uint32_t Lookup(const std::uint32_t* table, std::uint64_t w) {
  const std::uint64_t window = w >> kWindowShift;
  if constexpr (!kWide) {
    return table[window];
  } else {
    const std::uint64_t longWindow = DecodeTable::kLongBase + ((w >> 48) & (DecodeTable::kLongEntries - 1));
    return table[window >= DecodeTable::kLongFrom ? longWindow : window];
  }
}

// The bits of a fast lane, in one of two kinds. Both show at least 56 of the
// stream's next bits at the top of the word Peek() gives and take the bits
// used by Consume(n, shifted), where shifted is that word moved up by n.
//
// HeldBits keeps the bits between steps and loads the next 8 bytes before
// the bits in hand run out, so that its load does not wait on the lookups.
// The stream position is 8 * (next - data) - avail. It is the faster of the
// two where one lane has the core to itself.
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
  unsigned Avail() const { return avail; }
  std::uint64_t Peek() {
    bits |= LoadBigEndian64(next) >> avail;
    next += (63 - avail) >> 3;
    avail |= 56;
    return bits;
  }
  void Consume(unsigned n, std::uint64_t shifted) {
    bits = shifted;
    avail -= n;
  }
};

// LoadedBits is one word, the position of the next bit as its byte's address
// times 8 plus the bit within that byte, and loads the 8 bytes from there at
// every step. Its load waits on the step before, but a lane is a single
// register, so that three lanes and their outputs stay in registers.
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

// The fast loop's state over one member, held in locals: the byte stores
// could alias anything in memory, and reloading it would sit on the
// critical path. A lane either stores the plain bytes or, once the kept
// bytes are all produced (or none are kept), only counts the symbols.
template <class B>
struct StoreLane {
  static constexpr bool kStores = true;
  B in;
  std::uint8_t* begin;  // the member's first byte
  std::uint8_t* o;      // the next byte to produce
  std::uint8_t* end;    // steps start at or below this byte

  bool HasRoom() const { return o <= end; }
  void Group(std::uint32_t e) {
    // The literals first; the fourth byte, the count and the bits taken,
    // lands past them. Rotating, not shifting, measured a few percent
    // faster in the three-lane loop.
    StoreLittleEndian32(o, std::rotr(e, 6));
    o += Literals(e);
  }
  void Literal(const std::uint8_t* dict, std::uint64_t value) { *o++ = dict[value]; }
  bool Copy(std::uint64_t distance, std::uint64_t length) {
    if (distance > static_cast<std::uint64_t>(o - begin) || length > static_cast<std::uint64_t>(end - o))
      return false;
    CopyAhead(o, distance, length);
    o += length;
    return true;
  }
};

template <class B>
struct CountLane {
  static constexpr bool kStores = false;
  B in;
  std::int64_t count;  // symbols produced so far

  bool HasRoom() const { return count <= kInt32Max - 12; }
  void Group(std::uint32_t e) { count += Literals(e); }
  void Literal(const std::uint8_t*, std::uint64_t) { ++count; }
  bool Copy(std::uint64_t distance, std::uint64_t length) {
    if (distance > static_cast<std::uint64_t>(count) || length > static_cast<std::uint64_t>(kInt32Max - count))
      return false;
    count += static_cast<std::int64_t>(length);
    return true;
  }
};

// One step of the fast loop: a group of up to four table lookups, or one long
// literal, no-op or copy. False, with nothing consumed, when the next token
// is left to Decoder::Token(): it does not lie whole in the bits loaded, it
// fails a check, or the output has no room for it.
//
// A step sees at least 56 bits. A group takes at most 48 of them and stores
// at most 12 bytes, each store 4 bytes wide; a copy may write up to 63 bytes
// beyond its end. The slack of 64 bytes after a store lane's `end` covers
// both.
template <bool kWide, class L>
inline bool FastStep(L& l, const std::uint32_t* table, const std::uint8_t* dict) {
  if (!l.HasRoom() || !l.in.CanLoad()) return false;
  std::uint64_t w = l.in.Peek();
  std::uint32_t e = Lookup<kWide>(table, w);
  if (Literals(e) != 0) {
    // The whole entries are summed: the counts in the low six bits add up to
    // at most 48, so no carry leaves them. A wide entry takes up to 16 bits,
    // so wide groups are of three.
    std::uint32_t sum = 0;
    for (int step = 0; step < (kWide ? 3 : 4); ++step) {
      l.Group(e);
      w <<= Taken(e);
      sum += e;
      e = Lookup<kWide>(table, w);
    }
    l.in.Consume(Taken(sum), w);
    return true;
  }
  // A long literal, the no-op or a copy.
  const unsigned k = static_cast<unsigned>(std::countl_one(w)) + 1;
  if (k > 28) return false;
  const std::uint64_t value = ((std::uint64_t{1} << k) - 2) + ((w << k) >> (64 - k));
  if (value <= 256) {
    if (value < 256) l.Literal(dict, value);  // 256 leaves no copy pending
    l.in.Consume(2 * k, w << (2 * k));
    return true;
  }
  const std::uint64_t rest = w << (2 * k);
  const unsigned k2 = static_cast<unsigned>(std::countl_one(rest)) + 1;
  const unsigned codeBits = 2 * k + 2 * k2;
  if (codeBits > l.in.Avail()) return false;
  const std::uint64_t length = ((std::uint64_t{1} << k2) - 2) + ((rest << k2) >> (64 - k2)) + 3;
  if (!l.Copy(value - 256, length)) return false;
  // codeBits may be 64, more than one shift can take.
  l.in.Consume(codeBits, (rest << k2) << k2);
  return true;
}

// Fast steps on two lanes in turn until one of them cannot take its step:
// false when that is the first, true when it is the second. The lanes are
// copied into locals that nothing else can see, so that they stay in
// registers.
template <bool kWide, class L>
inline bool StepBoth(L& first, L& second, const std::uint32_t* table, const std::uint8_t* dict) {
  L a = first, b = second;
  bool secondStopped;
  for (;;) {
    if (!FastStep<kWide>(a, table, dict)) {
      secondStopped = false;
      break;
    }
    if (!FastStep<kWide>(b, table, dict)) {
      secondStopped = true;
      break;
    }
  }
  first = a, second = b;
  return secondStopped;
}

// The same for three lanes: the index of the lane that stopped.
template <bool kWide, class L>
inline int StepThree(L& first, L& second, L& third, const std::uint32_t* table, const std::uint8_t* dict) {
  L a = first, b = second, c = third;
  int stopped;
  for (;;) {
    if (!FastStep<kWide>(a, table, dict)) {
      stopped = 0;
      break;
    }
    if (!FastStep<kWide>(b, table, dict)) {
      stopped = 1;
      break;
    }
    if (!FastStep<kWide>(c, table, dict)) {
      stopped = 2;
      break;
    }
  }
  first = a, second = b, third = c;
  return stopped;
}

// The decoder of one member. Symbols are produced by the fast loop while
// whole loads of the stream are at hand and the output has room; every other
// token goes through Token(), which carries all of the format's checks.
class Decoder {
 public:
  // decSize only picks the lookup: wide where the stream is long for it.
  Decoder(ByteSpan stream, const DecodeTable& table, std::int32_t decSize, std::int64_t capacity,
          std::uint8_t* out)
      : in_(stream),
        table_(table),
        capacity_(capacity),
        out_(out),
        wide_(std::uint64_t{stream.size()} * 8 >= std::uint64_t(std::max(decSize, 0)) * kWideFromBits) {}

  std::int64_t Run() {
    while (!ended_) {
      if (CanStep<StoreLane<HeldBits>>()) {
        RunLane<StoreLane<HeldBits>>();
      } else if (CanStep<CountLane<HeldBits>>()) {
        RunLane<CountLane<HeldBits>>();
      }
      ended_ = !Token();
    }
    return count_;
  }

  // Two members in lockstep: two independent chains of loads keep one core
  // about twice as busy as one. The results and the failures are those of
  // a.Run() followed by b.Run(), except that a failure of b is handed back
  // in failureB: it must wait until everything about a is settled.
  template <template <class> class Lane>
  static void RunPair(Decoder& a, Decoder& b, std::int64_t& countA, std::int64_t& countB,
                      std::exception_ptr& failureB) {
    using L = Lane<HeldBits>;  // two lanes of held bits still fit in registers
    if (a.CanStep<L>() && b.CanStep<L>()) {
      L la = a.MakeLane<L>(), lb = b.MakeLane<L>();
      for (;;) {
        const bool secondStopped = a.wide_ || b.wide_ ? StepBoth<true>(la, lb, a.entries(), a.dict())
                                                     : StepBoth<false>(la, lb, a.entries(), a.dict());
        if (!secondStopped) {
          a.Sync(la);
          if (!a.SlowStep<L>()) {  // a's failure comes first, whatever b holds
            b.Sync(lb);
            break;
          }
          la = a.MakeLane<L>();
          continue;
        }
        b.Sync(lb);
        bool more = false;
        try {
          more = b.SlowStep<L>();
        } catch (const Failure&) {
          failureB = std::current_exception();
        }
        if (!more) {
          a.Sync(la);
          break;
        }
        lb = b.MakeLane<L>();
      }
    }
    countA = a.Run();
    if (!failureB) {
      try {
        countB = b.Run();
      } catch (const Failure&) {
        failureB = std::current_exception();
      }
    }
  }

  // Three members in lockstep; the results and the failures are those of
  // a, b and c one after the other, b's and c's failures handed back.
  template <template <class> class Lane>
  static void RunTriple(Decoder& a, Decoder& b, Decoder& c, std::int64_t* counts, std::exception_ptr& failureB,
                        std::exception_ptr& failureC) {
    using L = Lane<LoadedBits>;  // three lanes of held bits would not
    if (a.CanStep<L>() && b.CanStep<L>() && c.CanStep<L>()) {
      const bool wide = a.wide_ || b.wide_ || c.wide_;
      for (;;) {
        L la = a.MakeLane<L>(), lb = b.MakeLane<L>(), lc = c.MakeLane<L>();
        const int stopped = wide ? StepThree<true>(la, lb, lc, a.entries(), a.dict())
                                 : StepThree<false>(la, lb, lc, a.entries(), a.dict());
        a.Sync(la), b.Sync(lb), c.Sync(lc);
        bool more = false;
        if (stopped == 0) {
          more = a.SlowStep<L>();  // a's failure comes first, whatever the others hold
        } else {
          try {
            more = (stopped == 1 ? b : c).SlowStep<L>();
          } catch (const Failure&) {
            (stopped == 1 ? failureB : failureC) = std::current_exception();
          }
        }
        if (!more) break;
      }
    }
    if (failureB) {
      counts[0] = a.Run();
      return;
    }
    RunPair<Lane>(a, b, counts[0], counts[1], failureB);
    if (failureB || failureC) return;
    try {
      counts[2] = c.Run();
    } catch (const Failure&) {
      failureC = std::current_exception();
    }
  }

 private:
  static constexpr std::int64_t kStoreSlack = 64;

  // Fast steps need a stream that one load fits and, to store, room for
  // their stores; counting starts once every kept byte is produced.
  template <class L>
  bool CanStep() const {
    if (ended_ || in_.size() < 8) return false;  // an ended stream is never read on
    if (!decltype(L::in)::Holds(in_.data(), in_.size())) return false;
    if constexpr (L::kStores) return count_ + kStoreSlack <= capacity_;
    return count_ >= capacity_;
  }

  template <class L>
  L MakeLane() const {
    auto in = decltype(L::in)::Make(in_.data(), in_.size(), in_.position());
    if constexpr (L::kStores)
      return L{in, out_, out_ + count_, out_ + capacity_ - kStoreSlack};
    else
      return L{in, count_};
  }

  const std::uint32_t* entries() const { return table_.entries(); }
  const std::uint8_t* dict() const { return table_.dict().data(); }

  template <class L>
  void Sync(const L& l) {
    in_.Seek(l.in.Position(in_.data()));
    if constexpr (L::kStores)
      count_ = l.o - out_;
    else
      count_ = l.count;
  }

  // One token outside the fast loop; false when the member should leave the
  // lockstep: it has ended, or it can no longer take fast steps of this kind.
  template <class L>
  bool SlowStep() {
    if (!CanStep<L>()) return false;
    ended_ = !Token();
    return !ended_ && CanStep<L>();
  }

  template <class L>
  void RunLane() {
    L l = MakeLane<L>();
    if (wide_) {
      while (FastStep<true>(l, entries(), dict())) {
      }
    } else {
      while (FastStep<false>(l, entries(), dict())) {
      }
    }
    Sync(l);
  }

  // One token with every check; false when the stream ends inside it.
  bool Token() {
    std::int64_t value = 0;
    if (!ReadValue(in_, value)) return false;
    if (value < 256) {  // Sub_PutNoDictVal
      if (count_ == kInt32Max) Raise(FailureKind::Overflow, "Sub_PutNoDictVal");
      if (count_ < capacity_) out_[count_] = table_.dict()[static_cast<std::size_t>(value)];
      ++count_;
      return true;
    }
    const std::int64_t distance = value - 256;
    if (distance == 0) return true;  // 256 leaves no copy pending
    // Sub_PutDictVal: the copy's length value.
    if (!ReadValue(in_, value)) return false;
    if (value > kMaxLengthValue) Raise(FailureKind::Overflow, "Sub_PutDictVal");
    const std::int64_t length = value + 3;
    if (distance > count_) Raise(FailureKind::IndexOutOfRange, "Sub_PutDictVal");
    if (count_ + length > kInt32Max) Raise(FailureKind::Overflow, "Sub_PutDictVal");
    if (count_ < capacity_) CopyWithin(out_ + count_, distance, std::min(length, capacity_ - count_));
    count_ += length;
    return true;
  }

  BitCursor in_;
  const DecodeTable& table_;
  const std::int64_t capacity_;  // bytes kept; the rest is counted only
  std::uint8_t* const out_;
  std::int64_t count_ = 0;  // symbols produced so far
  bool ended_ = false;      // the stream has ended, perhaps inside a token
  // The bits per plain byte from which the wide lookup pays.
  static constexpr std::uint64_t kWideFromBits = 6;
  const bool wide_;
};

const DecodeTable& CountingTable() {
  static const DecodeTable table(Dictionary{});
  return table;
}

std::int32_t Finish(std::int64_t count, std::int32_t decSize, std::uint8_t* out) {
  // Fnc_DecodeDictVal cannot map an empty symbol array; a member of decoded
  // size 0 needs no symbol.
  if (count == 0 && decSize > 0) Raise(FailureKind::IndexOutOfRange, "Fnc_DecodeDictVal");
  if (out != nullptr && count < decSize) std::memset(out + count, 0, static_cast<std::size_t>(decSize - count));
  return static_cast<std::int32_t>(count);
}

// The entry for a window of `width` bits, read as the stream would: the
// literals whose whole codes lie in it, up to three.
std::uint32_t WindowEntry(std::uint32_t window, unsigned width, const Dictionary& dict) {
  auto bit = [&](unsigned at) { return (window >> (width - 1 - at)) & 1u; };
  unsigned at = 0, count = 0;
  std::uint32_t literals = 0;
  while (count < 3) {
    unsigned ones = 0;
    while (at + ones < width && bit(at + ones)) ++ones;
    const unsigned k = ones + 1;
    if (at + 2 * k > width) break;
    unsigned suffix = 0;
    for (unsigned i = 0; i < k; ++i) suffix = suffix * 2 + bit(at + k + i);
    const unsigned value = (1u << k) - 2 + suffix;
    if (value > 255) break;  // a copy or the no-op: left to the long path
    literals |= std::uint32_t{dict[value]} << (8 * count);
    ++count;
    at += 2 * k;
  }
  return (count << 30) | (literals << 6) | at;
}

}  // namespace

DecodeTable::DecodeTable(const Dictionary& dict) : dict_(dict) {
  for (std::uint32_t window = 0; window < kLongBase; ++window)
    entries_[window] = WindowEntry(window, kWindowBits, dict);
  // 16-bit windows that start with six one-bits: a long literal first.
  for (std::uint32_t low = 0; low < kLongEntries; ++low)
    entries_[kLongBase + low] = WindowEntry(0xFC00u | low, 16, dict);
}

std::int32_t DecodeStream(ByteSpan stream, const DecodeTable& table, std::int32_t decSize, std::uint8_t* out) {
  Decoder decoder(stream, table, decSize, decSize, out);
  return Finish(decoder.Run(), decSize, out);
}

void DecodeStreamPair(const StreamJob& first, const StreamJob& second, const DecodeTable& table,
                      std::int32_t& firstCount, std::int32_t& secondCount) {
  // Jobs without output are checked: no byte is kept, every symbol counted.
  const bool check = first.out == nullptr && second.out == nullptr;
  const DecodeTable& used = check ? CountingTable() : table;
  Decoder a(first.stream, used, first.decSize, first.out == nullptr ? 0 : first.decSize, first.out);
  Decoder b(second.stream, used, second.decSize, second.out == nullptr ? 0 : second.decSize, second.out);
  std::int64_t countA = 0, countB = 0;
  std::exception_ptr failureB;
  if (check) {
    Decoder::RunPair<CountLane>(a, b, countA, countB, failureB);
  } else {
    Decoder::RunPair<StoreLane>(a, b, countA, countB, failureB);
  }
  firstCount = Finish(countA, first.decSize, first.out);
  if (failureB) std::rethrow_exception(failureB);
  secondCount = Finish(countB, second.decSize, second.out);
}

void DecodeStreamTriple(const StreamJob* jobs, const DecodeTable& table, std::int32_t* counts) {
  Decoder a(jobs[0].stream, table, jobs[0].decSize, jobs[0].decSize, jobs[0].out);
  Decoder b(jobs[1].stream, table, jobs[1].decSize, jobs[1].decSize, jobs[1].out);
  Decoder c(jobs[2].stream, table, jobs[2].decSize, jobs[2].decSize, jobs[2].out);
  std::int64_t n[3] = {0, 0, 0};
  std::exception_ptr failureB, failureC;
  Decoder::RunTriple<StoreLane>(a, b, c, n, failureB, failureC);
  counts[0] = Finish(n[0], jobs[0].decSize, jobs[0].out);
  if (failureB) std::rethrow_exception(failureB);
  counts[1] = Finish(n[1], jobs[1].decSize, jobs[1].out);
  if (failureC) std::rethrow_exception(failureC);
  counts[2] = Finish(n[2], jobs[2].decSize, jobs[2].out);
}

std::int32_t DecodeStream(ByteSpan stream, const Dictionary& dict, std::int32_t decSize, std::uint8_t* out) {
  const auto table = std::make_unique<DecodeTable>(dict);
  return DecodeStream(stream, *table, decSize, out);
}

std::int32_t CheckStream(ByteSpan stream, std::int32_t decSize) {
  Decoder decoder(stream, CountingTable(), decSize, 0, nullptr);
  return Finish(decoder.Run(), decSize, nullptr);
}

}  // namespace zorvik::ls11
