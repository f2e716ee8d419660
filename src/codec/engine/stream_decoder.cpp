// The stream decoder: the fast loops over the lanes and the checked path
// for every other token. Contract in stream_decoder.h.

#include "codec/engine/stream_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/endian.h"
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif
#include "codec/engine/bit_readers.h"
#include "codec/engine/code_bits.h"

namespace zorvik::ls11 {
namespace {

#if defined(__EMSCRIPTEN__)
constexpr bool kWebAssemblyBuild = true;  // ByMember is Loops::WebAssembly
#else
constexpr bool kWebAssemblyBuild = false;
#endif

// The largest length value whose length (value + 3) is still a 32-bit count.
constexpr std::int64_t kMaxLengthValue = std::int64_t{kMaxField} - 3;

// A fast step's group: kLookups table lookups of kWindowBits each, or
// kWideLookups of up to kLongWindowBits where the lookup is wide.
constexpr unsigned kLookups = 4;
constexpr unsigned kWideLookups = 3;
constexpr unsigned kGroupBits = std::max(kLookups * DecodeTable::kWindowBits, kWideLookups * DecodeTable::kLongWindowBits);
static_assert(kGroupBits <= kPeekBits, "a group lies whole in the bits a reader shows");
static_assert(kGroupBits < (1u << TableEntry::kTakenBits), "summed entries keep the bits taken in their field");
// The symbols a group produces at most.
constexpr std::int64_t kGroupLiterals = kLookups * TableEntry::kMaxLiterals;
// The bytes a group's stores touch from where it starts: each lookup stores
// 4 bytes where the literals before it end.
constexpr std::int64_t kGroupStoreBytes = (kLookups - 1) * TableEntry::kMaxLiterals + 4;
// CopyAhead writes its first chunk whole; a fast copy is at least
// kMinCopyLength long and ends at or before a lane's `end`.
constexpr std::int64_t kCopyChunk = 64;
constexpr std::int64_t kMinCopyLength = 3;
constexpr std::int64_t kCopyOverrun = kCopyChunk - kMinCopyLength;
// The room a store lane keeps after its `end`, for the stores above.
constexpr std::int64_t kStoreSlack = std::bit_ceil<std::uint64_t>(std::max(kGroupStoreBytes, kCopyOverrun));
static_assert(kStoreSlack >= kGroupStoreBytes && kStoreSlack >= kCopyOverrun);
static_assert(kStoreSlack == 64);

[[nodiscard]] inline bool Fail(Fault& fault, const char* procName, FailureKind kind, FailureCause cause) {
  fault = Fault{procName, kind, cause};
  return false;
}

// One code read bit by bit, with every check of the format: the end of the
// stream inside a code (false: the code is dropped), prefixes that are too
// long, values beyond 32 bits (false, with the fault).
bool ReadValueChecked(BitCursor& in, std::int64_t& value, Fault& fault) {
  // Fnc_GetWeylVal: the prefix. Its bit counter is 8 bits wide, so a prefix
  // run past 255 bits overflows whether or not its zero-bit ever comes.
  unsigned ones = 0;
  for (;;) {
    if (in.Remaining() == 0) return false;
    if (in.TakeBit() == 0) break;
    if (++ones == 256) return Fail(fault, "Fnc_GetWeylVal", FailureKind::Overflow, FailureCause::PrefixTooLong);
  }
  const unsigned k = ones + 1;
  if (k > 255) return Fail(fault, "Fnc_GetWeylVal", FailureKind::Overflow, FailureCause::PrefixTooLong);
  if (k > 31)  // no base value for k
    return Fail(fault, "Fnc_GetWeylVal", FailureKind::IndexOutOfRange, FailureCause::PrefixTooLong);
  // Fnc_GetPosVal: the suffix.
  if (in.Remaining() < k) return false;
  std::int64_t suffix = 0;
  for (unsigned i = 0; i < k; ++i) suffix = suffix * 2 + in.TakeBit();
  value = ((std::int64_t{1} << k) - 2) + suffix;
  if (value > std::int64_t{kMaxField}) return Fail(fault, "Fnc_GetPosVal", FailureKind::Overflow, FailureCause::ValueTooLarge);
  return true;
}

// Reads the next value; false when the stream ends inside it or it fails a
// check (then with the fault).
inline bool ReadValue(BitCursor& in, std::int64_t& value, Fault& fault) {
  if (in.CanPeek()) {
    const std::uint64_t window = in.Peek();
    const unsigned ones = static_cast<unsigned>(std::countl_one(window));
    if (ones < kPeekBits / 2) {  // the whole code, at most kPeekBits, is in the window
      const unsigned k = ones + 1;
      const std::uint64_t suffix = (window << k) >> (64 - k);
      value = static_cast<std::int64_t>((std::uint64_t{1} << k) - 2 + suffix);
      in.Skip(2 * k);
      return true;
    }
  }
  return ReadValueChecked(in, value, fault);
}

// CopyWithin for a copy that has room after it, which it may overwrite:
// whole chunks, whose sources lie before their targets. Most copies are
// short, so the first kCopyChunk bytes go without a loop. Writes at most
// max(kCopyChunk, n + 15) bytes from dst.
inline void CopyAhead(std::uint8_t* dst, std::uint64_t distance, std::uint64_t n) {
  const std::uint8_t* src = dst - distance;
  std::uint8_t* const stop = dst + n;
  static_assert(kCopyChunk == 64, "the first chunk is four copies of 16 bytes");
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

// The token loop's copy of at most kShortCopy bytes whose source ends
// before its target starts or lies 16 bytes or more before it: two 16-byte
// loads and stores, the second loaded after the first is stored, so that a
// distance of 16 to 31 sees the bytes it repeats. Writes kShortCopy bytes
// from dst; reads kShortCopy bytes from dst - distance.
constexpr std::uint64_t kShortCopy = 32;
static_assert(kStoreSlack >= kShortCopy, "a short copy's stores lie in a store lane's room");
inline bool IsShortCopy(std::uint64_t distance, std::uint64_t length) {
  return length <= kShortCopy && (distance >= 16 || distance >= length);
}
inline void ShortCopy(std::uint8_t* dst, std::uint64_t distance) {
  const std::uint8_t* src = dst - distance;
  std::uint8_t chunk[16];
  std::memcpy(chunk, src, 16);
  std::memcpy(dst, chunk, 16);
  std::memcpy(chunk, src + 16, 16);
  std::memcpy(dst + 16, chunk, 16);
}

constexpr unsigned kWindowShift = 64 - DecodeTable::kWindowBits;
// The entry for the bits at the top of w. The wide lookup also decodes the
// long literals (14 and 16 bits) from a second part of the table, indexed by
// the 10 bits after a run of six one-bits; it costs a little on every lookup
// and pays where long literals are common.
template <bool kWide>
inline TableEntry Lookup(const TableEntry* table, std::uint64_t w) {
  const std::uint64_t window = w >> kWindowShift;
  if constexpr (!kWide) {
    return table[window];
  } else {
    const std::uint64_t longWindow = DecodeTable::kLongBase + ((w >> (64 - DecodeTable::kLongWindowBits)) & (DecodeTable::kLongEntries - 1));
    return table[window >= DecodeTable::kLongFrom ? longWindow : window];
  }
}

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
  void Group(TableEntry e) {
    // The literals first; the fourth byte, the count and the bits taken,
    // lands past them. Rotating, not shifting, measured a few percent
    // faster in the three-lane loop.
    StoreLittleEndian32(o, e.LiteralBytes());
    o += e.Literals();
  }
  void Literal(const std::uint8_t* dict, std::uint64_t value) { *o++ = dict[value]; }
  bool Copy(std::uint64_t distance, std::uint64_t length) {
    if (distance > static_cast<std::uint64_t>(o - begin) || length > static_cast<std::uint64_t>(end - o))
      return false;
    CopyAhead(o, distance, length);
    o += length;
    return true;
  }
  // The token loop's steps without room checks that the lane can take from
  // here (see QuickStep): each stores kShortCopy bytes at most, from where
  // it starts at or below `end`.
  std::uint64_t Budget() const {
    if (!HasRoom() || !in.CanLoad()) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(end - o) / kShortCopy, in.StepsLeft()) + 1;
  }
  bool QuickCopy(std::uint64_t distance, std::uint64_t length) {
    if (!IsShortCopy(distance, length) || distance > static_cast<std::uint64_t>(o - begin)) return false;
    ShortCopy(o, distance);
    o += length;
    return true;
  }
};

template <class B>
struct CountLane {
  static constexpr bool kStores = false;
  B in;
  std::int64_t count;  // symbols produced so far
  std::int64_t last;   // steps start at or below this count

  bool HasRoom() const { return count <= last; }
  void Group(TableEntry e) { count += e.Literals(); }
  void Literal(const std::uint8_t*, std::uint64_t) { ++count; }
  bool Copy(std::uint64_t distance, std::uint64_t length) {
    if (distance > static_cast<std::uint64_t>(count) || length > static_cast<std::uint64_t>(std::int64_t{kMaxField} - count))
      return false;
    count += static_cast<std::int64_t>(length);
    return true;
  }
  // As StoreLane's, with counts: a step adds kShortCopy symbols at most, so
  // the last one started ends at or below `last`.
  std::uint64_t Budget() const {
    if (count + std::int64_t{kShortCopy} > last || !in.CanLoad()) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(last - count) / kShortCopy - 1, in.StepsLeft()) + 1;
  }
  bool QuickCopy(std::uint64_t distance, std::uint64_t length) {
    if (length > kShortCopy || distance > static_cast<std::uint64_t>(count)) return false;
    count += static_cast<std::int64_t>(length);
    return true;
  }
};

// What a member's first table steps held, for the choice of its loop.
struct ProbeCounts {
  std::uint64_t literals = 0;
  std::uint64_t literalBits = 0;  // the bits of their codes
  std::uint64_t copies = 0;
};

// One step of the fast loop: a group of up to four table lookups, or one long
// literal, no-op or copy. False, with nothing consumed, when the next token
// is left to Decoder::Token(): it does not lie whole in the bits loaded, it
// fails a check, or the output has no room for it.
//
// A step sees at least kPeekBits. A group takes at most kGroupBits of them
// and touches at most kGroupStoreBytes from where it starts; a copy's stores
// reach at most kCopyOverrun past a store lane's `end` (kStoreSlack covers
// both).
template <bool kWide, class L>
inline bool FastStep(L& l, const TableEntry* table, const std::uint8_t* dict, ProbeCounts* probe = nullptr) {
  if (!l.HasRoom() || !l.in.CanLoad()) return false;
  std::uint64_t w = l.in.Peek();
  TableEntry e = Lookup<kWide>(table, w);
  if (e.Literals() != 0) {
    // The whole entries are summed: the bits taken add up to at most
    // kGroupBits in the low six bits, so no carry leaves them.
    std::uint32_t sum = 0;
    for (unsigned step = 0; step < (kWide ? kWideLookups : kLookups); ++step) {
      l.Group(e);
      w <<= e.Taken();
      sum += e.raw;
      if (probe != nullptr) probe->literals += e.Literals(), probe->literalBits += e.Taken();
      e = Lookup<kWide>(table, w);
    }
    l.in.Consume(TableEntry{sum}.Taken(), w);
    return true;
  }
  // A long literal, the no-op or a copy.
  const unsigned k = CodeLength(w);
  if (k > kPeekBits / 2) return false;
  const std::uint64_t value = CodeValue(w, k);
  if (value <= 256) {
    if (value < 256) l.Literal(dict, value);  // 256 leaves no copy pending
    if (probe != nullptr && value < 256) ++probe->literals, probe->literalBits += 2 * k;
    l.in.Consume(2 * k, w << (2 * k));
    return true;
  }
  const std::uint64_t rest = w << (2 * k);
  const unsigned k2 = CodeLength(rest);
  const unsigned codeBits = 2 * k + 2 * k2;
  if (codeBits > l.in.Avail()) return false;
  const std::uint64_t length = CodeValue(rest, k2) + 3;
  if (!l.Copy(value - 256, length)) return false;
  if (probe != nullptr) ++probe->copies;
  // codeBits may be 64, more than one shift can take.
  l.in.Consume(codeBits, (rest << k2) << k2);
  return true;
}

// One step of the token loop: one token read from a leading-ones count, with
// no table on the dependency from one step to the next. A literal stores one
// byte; a short copy is ShortCopy, any other goes through the lane's checked
// copy. False, with nothing consumed, when the token is left to
// Decoder::Token() (see FastStep).
template <class L>
inline bool TokenStep(L& l, const std::uint8_t* dict) {
  if (!l.HasRoom() || !l.in.CanLoad()) return false;
  const std::uint64_t w = l.in.Peek();
  const unsigned k = CodeLength(w);
  if (__builtin_expect(k > kPeekBits / 2, 0)) return false;
  const std::uint64_t value = CodeValue(w, k);
  if (__builtin_expect(value < 256, 1)) {
    l.Literal(dict, value);
    l.in.Consume(2 * k, w << (2 * k));
    return true;
  }
  const std::uint64_t rest = w << (2 * k);
  if (value == 256) {  // leaves no copy pending
    l.in.Consume(2 * k, rest);
    return true;
  }
  const unsigned k2 = CodeLength(rest);
  const unsigned codeBits = 2 * k + 2 * k2;
  if (codeBits > l.in.Avail()) return false;
  const std::uint64_t length = CodeValue(rest, k2) + 3;
  if (!l.QuickCopy(value - 256, length) && !l.Copy(value - 256, length)) return false;
  // codeBits may be 64, more than one shift can take.
  l.in.Consume(codeBits, (rest << k2) << k2);
  return true;
}

// TokenStep within a lane's Budget(): no room or load checks. False, with
// nothing consumed, for every token it leaves to TokenStep: codes beyond
// what one load shows and all copies but the short ones.
template <class L>
inline bool QuickStep(L& l, const std::uint8_t* dict) {
  const std::uint64_t w = l.in.Peek();
  const unsigned k = CodeLength(w);
  if (__builtin_expect(k > kPeekBits / 2, 0)) return false;
  const std::uint64_t value = CodeValue(w, k);
  const std::uint64_t rest = w << (2 * k);
  if (__builtin_expect(value < 256, 1)) {
    l.Literal(dict, value);
    // A second literal from the bits in hand, which hold 40 more at least
    // (a literal takes 16 at most): the next load waits for the step's
    // bits taken, this literal does not.
    const unsigned k2 = CodeLength(rest);
    if (k2 <= 8) {
      const std::uint64_t value2 = CodeValue(rest, k2);
      if (value2 < 256) {
        l.Literal(dict, value2);
        l.in.Consume(2 * k + 2 * k2, rest << (2 * k2));
        return true;
      }
    }
    l.in.Consume(2 * k, rest);
    return true;
  }
  const unsigned k2 = CodeLength(rest);
  const unsigned codeBits = 2 * k + 2 * k2;
  if (value == 256 || codeBits > l.in.Avail()) return false;
  const std::uint64_t length = CodeValue(rest, k2) + 3;
  if (!l.QuickCopy(value - 256, length)) return false;
  l.in.Consume(codeBits, (rest << k2) << k2);
  return true;
}

// The token loop's prefix counts and shifts are one instruction each where
// the processor has LZCNT, BMI1 and BMI2, and several without: the token
// loop is built for both and takes the first where it can.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZORVIK_BIT_TARGET 1
#define ZORVIK_BIT_FUNCTION __attribute__((target("lzcnt,bmi,bmi2")))
bool HasBitInstructions() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0 || (c & (1u << 5)) == 0) return false;  // LZCNT
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & (1u << 3)) != 0 && (b & (1u << 8)) != 0;  // BMI1, BMI2
  }();
  return has;
}
#else
#define ZORVIK_BIT_TARGET 0
#endif

// The token loop over one lane: QuickStep through each budget, TokenStep
// for what it leaves. False once TokenStep cannot take the token either.
template <class L>
[[gnu::always_inline]] inline bool TokenRunIn(L& l, const std::uint8_t* dict) {
  for (;;) {
    std::uint64_t budget = l.Budget();
    if (budget == 0) return false;
    do {
      if (__builtin_expect(!QuickStep(l, dict), 0)) {
        if (!TokenStep(l, dict)) return false;
        break;
      }
    } while (--budget != 0);
  }
}
#if ZORVIK_BIT_TARGET
// Out of line, as the table's loops would share their registers with it;
// the lane in a local, which nothing else sees.
template <class L>
[[gnu::noinline]] ZORVIK_BIT_FUNCTION bool TokenRunBits(L& lane, const std::uint8_t* dict) {
  L l = lane;
  const bool more = TokenRunIn(l, dict);
  lane = l;
  return more;
}
#endif
template <class L>
[[gnu::noinline]] bool TokenRun(L& lane, const std::uint8_t* dict) {
  L l = lane;
  const bool more = TokenRunIn(l, dict);
  lane = l;
  return more;
}

// The loops a member can take: the table's, narrow or wide, or the token
// loop.
enum class Loop { Narrow, Wide, Token };

template <Loop kLoop, class L>
inline bool Step(L& l, const TableEntry* table, const std::uint8_t* dict) {
  if constexpr (kLoop == Loop::Token)
    return TokenStep(l, dict);
  else
    return FastStep<kLoop == Loop::Wide>(l, table, dict);
}

// The decoder of one member. Symbols are produced by the fast loop while
// whole loads of the stream are at hand and the output has room; every other
// token goes through Token(), which carries all of the format's checks.
class Decoder {
 public:
  // decSize only picks the lookup: wide where the stream is long for it.
  Decoder(ByteSpan stream, const DecodeTable& table, std::int32_t decSize, std::int64_t capacity,
          std::uint8_t* out, Progress* progress)
      : in_(stream),
        table_(table),
        capacity_(capacity),
        out_(out),
        decSize_(decSize),
        progress_(progress),
        sliceEnd_(progress != nullptr ? kProgressSlice : kNoSlice),
        loop_(TableLoop(kWideFromBits)) {}

  std::int64_t Run() {
    while (!ended_) {
      if (CanStep<StoreLane<HeldBits>>()) {
        RunLane<StoreLane<HeldBits>>();
      } else if (CanStep<CountLane<HeldBits>>()) {
        RunLane<CountLane<HeldBits>>();
      }
      ended_ = !Token();
      Tally();
    }
    return count_;
  }

  // Chooses the member's loop from its stream's bits per plain byte and
  // its first table steps: whether they hold a copy, and how many bits
  // their literals take (see kTokenLoopTenths). Measured on libraries,
  // game tables, bitmaps and members of literals only of about 7 bits (the
  // token loop) against text, program source and shorter or longer
  // literals (the table's). A member too short for the fast loops keeps
  // the table's, which it never takes.
  void ChooseLoop(Loops loops) {
    // Checked, a member that would take the token loop takes the wide
    // table's instead: in V8 three counting lanes of it beat the token
    // loop's two (libraries checked in 0.63 of the time at level 0, 0.73
    // at level 9). Decoded alone, the token loop still pays there.
    const Loop tokens = loops == Loops::WebAssembly && capacity_ == 0 ? Loop::Wide : Loop::Token;
    if (loops == Loops::WebAssembly) {
      loop_ = TableLoop(kWebWideFromBits);
      loops = Loops::ByMember;
    }
    if (loops != Loops::ByMember) {
      // The choice is made for the whole call, but the first steps go as
      // they would.
      if (CanStep<StoreLane<HeldBits>>()) {
        ProbeLane<StoreLane<HeldBits>>();
      } else if (CanStep<CountLane<HeldBits>>()) {
        ProbeLane<CountLane<HeldBits>>();
      }
      if (loops == Loops::Token) loop_ = Loop::Token;
      return;
    }
    // The stream's bits per plain byte, in tenths; above the band, no
    // member takes the token loop, and none needs its first tokens counted.
    const std::uint64_t tenths = std::uint64_t{in_.size()} * 80 / std::uint64_t(std::max<std::int64_t>(decSize_, 1));
    if (tenths > kTokenLoopTenths[2]) return;
    ProbeCounts probe;
    if (CanStep<StoreLane<HeldBits>>()) {
      probe = ProbeLane<StoreLane<HeldBits>>();
    } else if (CanStep<CountLane<HeldBits>>()) {
      probe = ProbeLane<CountLane<HeldBits>>();
    } else {
      return;
    }
    const bool token = tenths >= kTokenLoopTenths[probe.copies == 0 ? 1 : 0] ||
                       (probe.copies != 0 && probe.literalBits * 10 >= probe.literals * kTokenLiteralTenths);
    if (token) loop_ = tokens;
  }
  bool TakesTokens() const { return loop_ == Loop::Token; }

  // The lane's outcome once it has run: its symbols, or its fault; a
  // member of decoded size 0 needs no symbol, any other at least one
  // (Fnc_DecodeDictVal cannot map an empty symbol array). The bytes
  // after the symbols are zero-filled up to decSize.
  LaneResult Finish(std::int32_t decSize) const {
    if (fault_) return {0, fault_};
    if (count_ == 0 && decSize > 0) return {0, Fault{"Fnc_DecodeDictVal", FailureKind::IndexOutOfRange, FailureCause::NoSymbols}};
    if (count_ < capacity_) std::memset(out_ + count_, 0, static_cast<std::size_t>(capacity_ - count_));
    return {static_cast<std::int32_t>(count_), {}};
  }
  // The member's bytes already added to the progress.
  std::int64_t reported() const { return reported_; }

  // The lanes d[0] to d[n - 1] (1 to kMaxLanes of them) in lockstep while
  // they all can take fast steps: the index of the first that cannot, which
  // is left where it is (Run() takes it on to its end). Each decoder's count
  // and fault stay those it would reach alone.
  template <template <class> class Lane>
  static std::size_t Lockstep(Decoder** d, std::size_t n) {
    if (n == 3) return RunLockstep<Lane, 3>(d);
    if (n == 2) return RunLockstep<Lane, 2>(d);
    return 0;
  }

 private:
  // Two lanes of HeldBits still fit in registers; three lanes of it would
  // not, so they take LoadedBits.
  // The lanes all take the token loop or all the table's (see
  // DecodeLanes); the table's is wide when one of them is. The two loops
  // are functions of their own, chosen once per lockstep, so that neither
  // shapes the other's code.
  template <template <class> class Lane, std::size_t N>
  static std::size_t RunLockstep(Decoder** d) {
    using L = Lane<std::conditional_t<(N >= 3), LoadedBits, HeldBits>>;
    if constexpr (N <= 2) {
      if (d[0]->loop_ == Loop::Token) return TokenLockstepRun<L>(d);
    }
    return TableLockstep<L, N>(d);
  }

  template <class L, std::size_t N>
  [[gnu::noinline]] static std::size_t TableLockstep(Decoder** d) {
    std::size_t left = 0;  // the lane that leaves the lockstep
    while (left < N && d[left]->CanStep<L>()) ++left;
    if (left == N) {
      bool wide = false;
      for (std::size_t k = 0; k < N; ++k) wide = wide || d[k]->loop_ == Loop::Wide;
      do {
        left = wide ? StepLockstep<Loop::Wide, L>(d, std::make_index_sequence<N>())
                    : StepLockstep<Loop::Narrow, L>(d, std::make_index_sequence<N>());
      } while (d[left]->SlowStep<L>());
    }
    return left;
  }

  template <class L>
  [[gnu::noinline]] static std::size_t TokenLockstepRun(Decoder** d) {
    std::size_t left = 0;
    while (left < 2 && d[left]->CanStep<L>()) ++left;
    if (left == 2) {
      do {
        left = TokenLockstep<L>(d);
      } while (d[left]->SlowStep<L>());
    }
    return left;
  }

  // Fast steps on the lanes d[0], d[1], ... in turn until one of them cannot
  // take its step: that lane's index. Each lane is a parameter of the inner
  // function, an object of its own that nothing else can see, so that the
  // lanes stay in registers; they go back to their decoders at the end.
  // Every step is marked likely to succeed: without that the compiler
  // weighs the later lanes' steps as rarer and keeps one of them on the
  // stack.
  template <Loop kLoop, class L, std::size_t... I>
  static std::size_t StepLockstep(Decoder** d, std::index_sequence<I...>) {
    const TableEntry* const table = d[0]->entries();
    const std::uint8_t* const dict = d[0]->dict();
    auto step = [table, dict, d](auto... lanes) {
      std::size_t stopped = 0;
      while (((__builtin_expect(Step<kLoop>(lanes, table, dict), 1) || (stopped = I, false)) && ...)) {
      }
      (d[I]->Sync(lanes), ...);
      return stopped;
    };
    return step(d[I]->template MakeLane<L>()...);
  }

  // The token loop on the lanes d[0] and d[1] in turn, each lane's state
  // in locals that nothing else sees: QuickStep on both through their
  // common budget, TokenStep for what it leaves (then a new budget), until
  // one of them cannot take its token: that lane's index.
  template <class L>
  static std::size_t TokenLockstep(Decoder** d) {
#if ZORVIK_BIT_TARGET
    if (HasBitInstructions()) return TokenLockstepBits<L>(d);
#endif
    return TokenLockstepIn<L>(d);
  }
#if ZORVIK_BIT_TARGET
  template <class L>
  ZORVIK_BIT_FUNCTION static std::size_t TokenLockstepBits(Decoder** d) {
    return TokenLockstepIn<L>(d);
  }
#endif
  template <class L>
  [[gnu::always_inline]] static std::size_t TokenLockstepIn(Decoder** d) {
    const std::uint8_t* const dict = d[0]->dict();
    L a = d[0]->MakeLane<L>(), b = d[1]->MakeLane<L>();
    std::size_t stopped = 0;
    for (;;) {
      const std::uint64_t budgetA = a.Budget(), budgetB = b.Budget();
      if (budgetA == 0 || budgetB == 0) {
        stopped = budgetA == 0 ? 0 : 1;
        break;
      }
      std::uint64_t budget = std::min(budgetA, budgetB);
      do {
        if (__builtin_expect(!QuickStep(a, dict), 0)) {
          if (!TokenStep(a, dict)) goto done;
          break;
        }
        if (__builtin_expect(!QuickStep(b, dict), 0)) {
          if (!TokenStep(b, dict)) {
            stopped = 1;
            goto done;
          }
          break;
        }
      } while (--budget != 0);
    }
  done:
    d[0]->Sync(a);
    d[1]->Sync(b);
    return stopped;
  }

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
      return L{in, out_, out_ + count_, out_ + std::min(capacity_ - kStoreSlack, sliceEnd_)};
    else
      return L{in, count_, std::min(std::int64_t{kMaxField} - kGroupLiterals, sliceEnd_)};
  }

  const TableEntry* entries() const { return table_.entries(); }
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
    Tally();
    return !ended_ && CanStep<L>();
  }

  template <class L>
  void RunLane() {
    if (loop_ == Loop::Token) {
      L l = MakeLane<L>();
#if ZORVIK_BIT_TARGET
      if (HasBitInstructions()) {
        TokenRunBits(l, dict());
      } else
#endif
        TokenRun(l, dict());
      Sync(l);
    } else {
      TableRun<L>();
    }
  }

  // The table's loop on this lane alone, out of line as the lockstep's.
  template <class L>
  [[gnu::noinline]] void TableRun() {
    L l = MakeLane<L>();
    if (loop_ == Loop::Wide) {
      while (FastStep<true>(l, entries(), dict())) {
      }
    } else {
      while (FastStep<false>(l, entries(), dict())) {
      }
    }
    Sync(l);
  }

  // The table's loop on this lane alone for its first steps: what they
  // held.
  template <class L>
  ProbeCounts ProbeLane() {
    ProbeCounts probe;
    L l = MakeLane<L>();
    // A short member's choice weighs less: fewer steps for it.
    const std::uint64_t steps = std::clamp<std::uint64_t>(std::uint64_t(std::max<std::int64_t>(decSize_, 0)) / 256,
                                                          kProbeSteps / 8, kProbeSteps);
    for (std::uint64_t step = 0; step < steps; ++step) {
      const bool stepped = loop_ == Loop::Wide ? FastStep<true>(l, entries(), dict(), &probe)
                                               : FastStep<false>(l, entries(), dict(), &probe);
      if (!stepped) break;
    }
    Sync(l);
    return probe;
  }

  // Once a slice's symbols are produced: its bytes of the member to the
  // progress, and the next slice's end for the fast steps.
  void Tally() {
    if (count_ < sliceEnd_) return;
    const std::int64_t done = std::min<std::int64_t>(count_, decSize_);
    progress_->Add(static_cast<std::uint64_t>(done - reported_));
    reported_ = done;
    sliceEnd_ = count_ + kProgressSlice;
  }

  // One token with every check; false when the stream ends inside it or
  // the token fails a check (then with the fault).
  bool Token() {
    std::int64_t value = 0;
    if (!ReadValue(in_, value, fault_)) return false;
    if (value < 256) {  // Sub_PutNoDictVal
      if (count_ == std::int64_t{kMaxField})
        return Fail(fault_, "Sub_PutNoDictVal", FailureKind::Overflow, FailureCause::OutputCount);
      if (count_ < capacity_) out_[count_] = table_.dict()[static_cast<std::size_t>(value)];
      ++count_;
      return true;
    }
    const std::int64_t distance = value - 256;
    if (distance == 0) return true;  // 256 leaves no copy pending
    // Sub_PutDictVal: the copy's length value.
    if (!ReadValue(in_, value, fault_)) return false;
    if (value > kMaxLengthValue)
      return Fail(fault_, "Sub_PutDictVal", FailureKind::Overflow, FailureCause::LengthTooLarge);
    const std::int64_t length = value + kMinCopyLength;
    if (distance > count_)
      return Fail(fault_, "Sub_PutDictVal", FailureKind::IndexOutOfRange, FailureCause::CopyBeforeStart);
    if (count_ + length > std::int64_t{kMaxField})
      return Fail(fault_, "Sub_PutDictVal", FailureKind::Overflow, FailureCause::OutputCount);
    if (count_ < capacity_) CopyWithin(out_ + count_, distance, std::min(length, capacity_ - count_));
    count_ += length;
    return true;
  }

  BitCursor in_;
  const DecodeTable& table_;
  const std::int64_t capacity_;  // bytes kept; the rest is counted only
  std::uint8_t* const out_;
  const std::int64_t decSize_;
  // A long member's progress is added slice by slice: the fast steps stop
  // at sliceEnd_ symbols, where the bytes so far are added. Without a
  // progress the slice never ends.
  static constexpr std::int64_t kProgressSlice = std::int64_t{4} << 20;
  static constexpr std::int64_t kNoSlice = std::numeric_limits<std::int64_t>::max() / 2;
  Progress* const progress_;
  std::int64_t sliceEnd_;
  std::int64_t reported_ = 0;
  std::int64_t count_ = 0;  // symbols produced so far
  bool ended_ = false;      // the stream has ended, perhaps inside a token, or failed
  Fault fault_;             // why it failed
  // The bits per plain byte from which the wide lookup pays: natively, and
  // in V8, whose code for the wide lookup's extra steps costs more (text of
  // 6.2 bits a byte checked narrow in 0.75 of the time wide).
  static constexpr std::uint64_t kWideFromBits = 6;
  static constexpr std::uint64_t kWebWideFromBits = 7;
  // The table's loop, wide where the stream takes wideFrom bits a plain
  // byte or more.
  Loop TableLoop(std::uint64_t wideFrom) const {
    return std::uint64_t{in_.size()} * 8 >= std::uint64_t(std::max<std::int64_t>(decSize_, 0)) * wideFrom ? Loop::Wide
                                                                                                       : Loop::Narrow;
  }
  // The table steps ChooseLoop() takes before it chooses, and the stream's
  // bits per plain byte (in tenths) where the token loop pays: from 3.2
  // for a member with copies, from 7.0 for one of literals only, to 7.5 for
  // both. Below, the members are text, program source or long copies, whose
  // short literals the table takes several at a step, unless the literals
  // of the first steps take 8 bits or more on average (bitmaps: few
  // literals, long ones, between long copies); above, nearly every token
  // is a long literal, and the wide table takes three of them at a step to
  // the token loop's two.
  static constexpr std::uint64_t kProbeSteps = 32;
  static constexpr std::uint64_t kTokenLoopTenths[3] = {32, 70, 75};
  static constexpr std::uint64_t kTokenLiteralTenths = 80;
  Loop loop_;
};

const DecodeTable& CountingTable() {
  static const DecodeTable table(Dictionary{});
  return table;
}

// The entry for a window of `width` bits, read as the stream would: the
// literals whose whole codes lie in it, up to three.
TableEntry WindowEntry(std::uint32_t window, unsigned width, const Dictionary& dict) {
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
  return TableEntry::Make(count, literals, at);
}

}  // namespace

DecodeTable::DecodeTable(const Dictionary& dict) : dict_(dict) {
  for (std::uint32_t window = 0; window < kLongBase; ++window)
    entries_[window] = WindowEntry(window, kWindowBits, dict);
  // 16-bit windows that start with six one-bits: a long literal first.
  for (std::uint32_t low = 0; low < kLongEntries; ++low)
    entries_[kLongBase + low] = WindowEntry(0xFC00u | low, kLongWindowBits, dict);
}

void DecodeLanes(std::span<const StreamJob> jobs, const DecodeTable& table, LaneResult* results,
                 Progress* progress, Loops loops) {
  // Jobs without output are checked: no byte is kept, every symbol counted.
  // When none keeps a byte the dictionary does not matter.
  bool check = true;
  for (const StreamJob& job : jobs) check = check && job.out == nullptr;
  const DecodeTable& used = check ? CountingTable() : table;
  // The lanes in flight, in two pools: the members that take the token loop,
  // two in lockstep, and those that take the table's, three (two when
  // checking: three counting lanes are no faster). A member starts with
  // the tokens that choose its loop, then joins that pool; when the pool is
  // full, the pool runs until one of its lanes leaves the lockstep, which is
  // run to its end at once. After a fault no member is started, and the
  // lanes of later members are dropped.
  struct Pool {
    std::size_t width;
    std::size_t n = 0;
    Decoder* lanes[kMaxLanes] = {};
    std::size_t member[kMaxLanes] = {};
  };
  // In V8 three counting lanes are faster than two (text checked 0.89
  // times the time, libraries 0.95), where natively they are not.
  if (kWebAssemblyBuild && loops == Loops::ByMember) loops = Loops::WebAssembly;
  const std::size_t checkLanes = loops == Loops::WebAssembly ? 3 : 2;
  Pool pools[2] = {{check ? checkLanes : kMaxLanes}, {2}};  // the table's, the token loop's
  constexpr std::size_t kSlots = 2 * kMaxLanes;
  alignas(Decoder) unsigned char storage[kSlots][sizeof(Decoder)];
  unsigned char* spare[kSlots];
  std::size_t spares = 0;
  for (auto& slot : storage) spare[spares++] = slot;
  std::size_t next = 0;
  std::size_t failed = jobs.size();
  // The finished members' bytes not yet added, added about a MiB at a time.
  std::int64_t rest = 0;
  constexpr std::int64_t kProgressStep = std::int64_t{1} << 20;
  // A member run to its end: its result, and its slot back.
  auto finish = [&](Decoder* d, std::size_t i) {
    d->Run();
    results[i] = d->Finish(jobs[i].decSize);
    spare[spares++] = reinterpret_cast<unsigned char*>(d);
    if (results[i].fault) {
      failed = std::min(failed, i);
      for (Pool& pool : pools) {
        for (std::size_t k = pool.n; k-- > 0;) {
          if (pool.member[k] < failed) continue;
          spare[spares++] = reinterpret_cast<unsigned char*>(pool.lanes[k]);
          --pool.n;
          std::swap(pool.lanes[k], pool.lanes[pool.n]);
          std::swap(pool.member[k], pool.member[pool.n]);
        }
      }
      return;
    }
    rest += std::int64_t{jobs[i].decSize} - d->reported();
    if (progress != nullptr && rest >= kProgressStep) {
      progress->Add(static_cast<std::uint64_t>(rest));
      rest = 0;
    }
  };
  // The pool's lockstep until one lane leaves it, and that lane's end.
  auto run = [&](Pool& pool) {
    const std::size_t left = check ? Decoder::Lockstep<CountLane>(pool.lanes, pool.n)
                                   : Decoder::Lockstep<StoreLane>(pool.lanes, pool.n);
    Decoder* d = pool.lanes[left];
    const std::size_t i = pool.member[left];
    --pool.n;
    std::swap(pool.lanes[left], pool.lanes[pool.n]);
    std::swap(pool.member[left], pool.member[pool.n]);
    finish(d, i);
  };
  while (next < jobs.size() && failed == jobs.size()) {
    const StreamJob& job = jobs[next];
    Decoder* d = ::new (spare[--spares])
        Decoder(job.stream, used, job.decSize, job.out == nullptr ? 0 : job.decSize, job.out, progress);
    const std::size_t i = next++;
    d->ChooseLoop(loops);
    Pool& pool = pools[d->TakesTokens() ? 1 : 0];
    while (pool.n == pool.width && failed == jobs.size()) run(pool);
    if (failed < i) {
      spare[spares++] = reinterpret_cast<unsigned char*>(d);
      break;
    }
    pool.lanes[pool.n] = d;
    pool.member[pool.n++] = i;
  }
  for (Pool& pool : pools) {
    while (pool.n > 0) run(pool);
  }
  if (progress != nullptr && rest > 0) progress->Add(static_cast<std::uint64_t>(rest));
  static_assert(std::is_trivially_destructible_v<Decoder>);
}

void Raise(const Fault& fault) { throw Failure(fault.kind, fault.procName, fault.cause); }

bool TakesTokenLoop(ByteSpan stream, std::int32_t decSize) {
  Decoder d(stream, CountingTable(), decSize, 0, nullptr, nullptr);
  d.ChooseLoop(kWebAssemblyBuild ? Loops::WebAssembly : Loops::ByMember);
  return d.TakesTokens();
}

std::int32_t DecodeStream(ByteSpan stream, const DecodeTable& table, std::int32_t decSize, std::uint8_t* out,
                          Loops loops) {
  const StreamJob job{stream, decSize, out};
  LaneResult result;
  DecodeLanes({&job, 1}, table, &result, nullptr, loops);
  if (result.fault) Raise(result.fault);
  return result.count;
}

std::int32_t DecodeStream(ByteSpan stream, const Dictionary& dict, std::int32_t decSize, std::uint8_t* out,
                          Loops loops) {
  const auto table = std::make_unique<DecodeTable>(dict);
  return DecodeStream(stream, *table, decSize, out, loops);
}

std::int32_t CheckStream(ByteSpan stream, std::int32_t decSize, Loops loops) {
  return DecodeStream(stream, CountingTable(), decSize, nullptr, loops);
}

}  // namespace zorvik::ls11

