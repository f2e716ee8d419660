#pragma once
// The stream decoder: one member's coded stream into its plain bytes, or
// checked without producing them, alone or up to three members in lockstep
// on one core. Pure functions over caller-owned memory, safe to run on
// several threads at once; nothing here throws but the Raise forms at the
// end, for tests and tools.
//
// A value v is coded with k = floor(log2(v + 2)): k - 1 one-bits and a zero-bit
// (the prefix), then v - (2^k - 2) in k bits (the suffix), most significant bit
// first. With no copy pending, a value below 256 is a literal symbol and a
// value of 256 or more sets the pending distance to v - 256 (0 means none);
// with a distance pending, the next value w copies w + 3 symbols from that
// distance back. Padding decodes as literals 0; an unfinished token at the end
// of a stream is dropped.
//
// Reads: exactly the bytes of each job's stream. Writes: exactly decSize
// bytes at each job's out (which must hold that many), none beyond them.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/failure.h"
#include "base/progress.h"
#include "codec/layout.h"

namespace zorvik::ls11 {

// One entry of the decoder's lookup table, packed in 32 bits: bits 0-5 the
// stream bits its literals take, bits 6-29 the literals' plain bytes (the
// first in bits 6-13), bits 30-31 how many literals (0 to 3). The bits taken
// sit lowest so that the entry itself is the shift count of the bit buffer,
// and entries can be summed: the bits taken add up in the low six bits as
// long as the sum stays below 64.
struct TableEntry {
  static constexpr unsigned kTakenBits = 6;
  static constexpr unsigned kLiteralsShift = kTakenBits;
  static constexpr unsigned kMaxLiterals = 3;
  static constexpr unsigned kCountShift = kLiteralsShift + 8 * kMaxLiterals;
  static_assert(kCountShift + 2 == 32, "the literal count fills the top two bits");

  std::uint32_t raw = 0;

  static constexpr TableEntry Make(unsigned count, std::uint32_t literals, unsigned taken) {
    return {(std::uint32_t{count} << kCountShift) | (literals << kLiteralsShift) | taken};
  }
  constexpr unsigned Taken() const { return raw & ((1u << kTakenBits) - 1); }
  constexpr unsigned Literals() const { return raw >> kCountShift; }
  // The literals in the low three bytes, first byte lowest, and the count
  // and bits taken in the top byte: one 4-byte store writes them in order.
  constexpr std::uint32_t LiteralBytes() const { return std::rotr(raw, kLiteralsShift); }
};
static_assert(TableEntry::Make(3, 0xABCDEF, 12).Taken() == 12 && TableEntry::Make(3, 0xABCDEF, 12).Literals() == 3);
static_assert((TableEntry::Make(3, 0xABCDEF, 12).LiteralBytes() & 0xFFFFFF) == 0xABCDEF);

// The decoder's lookup table for one dictionary, built once per archive: for
// every 12-bit window, the literals whose whole codes lie in it (up to three,
// already mapped through the dictionary) and the bits they take, and the same
// for the 16-bit windows that start with a long literal. 20 KiB, so that it
// stays in the first-level cache beside the data. Read only once built.
class DecodeTable {
 public:
  explicit DecodeTable(const Dictionary& dict);
  const Dictionary& dict() const noexcept { return dict_; }
  const TableEntry* entries() const noexcept { return entries_.data(); }
  static constexpr unsigned kWindowBits = 12;
  // Windows from kLongFrom start with six one-bits: a code of 14 bits or
  // more. The entries from kLongBase hold the 16-bit windows that start so,
  // indexed by their 10 low bits.
  static constexpr unsigned kLongWindowBits = 16;
  static constexpr std::uint32_t kLongFrom = 0xFC0;
  static constexpr std::uint32_t kLongBase = std::uint32_t{1} << kWindowBits;
  static constexpr std::uint32_t kLongEntries = 1024;

 private:
  std::array<TableEntry, kLongBase + kLongEntries> entries_;
  Dictionary dict_;
};

// What went wrong in a stream: the kind and the name of the procedure that
// detects it, as the failure report shows them, and the cause. No procName:
// no fault.
//   Fnc_GetWeylVal    a prefix of 32 to 255 bits (index out of range) or of
//                     more than 255 bits (overflow)
//   Fnc_GetPosVal     a value above 2147483647 (overflow)
//   Sub_PutDictVal    a length value above 2147483644 (overflow), a distance
//                     beyond the symbols produced (index out of range), or a
//                     symbol count passing 2147483647 (overflow)
//   Sub_PutNoDictVal  a symbol count passing 2147483647 (overflow)
//   Fnc_DecodeDictVal no symbol at all while decSize > 0 (index out of range)
struct Fault {
  const char* procName = nullptr;
  FailureKind kind = FailureKind::IndexOutOfRange;
  FailureCause cause = FailureCause::None;
  explicit operator bool() const noexcept { return procName != nullptr; }
};

// The outcome of one lane: the symbols its stream yields, or its fault.
struct LaneResult {
  std::int32_t count = 0;
  Fault fault;
};

// One member for a lane. Without out the stream is checked: no byte is
// kept, every symbol counted.
struct StreamJob {
  ByteSpan stream;
  std::int32_t decSize = 0;
  std::uint8_t* out = nullptr;
};

// The most lanes one core runs in lockstep.
inline constexpr std::size_t kMaxLanes = 3;

// Fnc_DecodeLS11 with the symbol mapping of Fnc_DecodeDictVal and the cut or
// zero-extension to the decoded size fused in, for any number of members,
// up to kMaxLanes of them at once in lockstep on one core (two when
// checking); jobs without out are checked (all of them or none). Lanes in
// lockstep keep one core busier than one member at a time, and a lane that
// ends takes the next member. results[k] (one per job) is that of job k
// decoded alone, filled in up to the first job with a fault; the jobs after
// it may be left undecoded. Copies work on positions, so copying plain bytes
// gives the same result as copying symbols and mapping afterwards, whatever
// the dictionary holds. With a progress, each member's decoded bytes
// (checked ones too) are added to it, a long member's a few MiB at a time as
// they are produced; a member with a fault adds only the slices it finished
// before it.
//
// Each member takes one of two loops, chosen from its stream's bits per
// byte, whether its first steps hold a copy and how long their literals
// are: the table's, up to three
// literals a lookup and three members in lockstep (two when checking),
// where literals are short; or the token loop, one token a step from a
// leading-ones count and two members in lockstep, where they are long. `loops` overrides the choice,
// for tests, fuzzing and benchmarks; the results are the same either way.
// WebAssembly is the choice per member that the WebAssembly build makes
// (ByMember there), for what V8 makes of the loops: when checking, the
// wide table loop where the token loop would be chosen, and three members
// in lockstep; the table's wide lookup otherwise only from 7 bits a plain
// byte (from 6 natively). Selectable here so that native tests run it.
enum class Loops { ByMember, Table, Token, WebAssembly };
void DecodeLanes(std::span<const StreamJob> jobs, const DecodeTable& table, LaneResult* results,
                 Progress* progress = nullptr, Loops loops = Loops::ByMember);

// Whether DecodeLanes would give this member the token loop; for
// benchmarks, which report the share of members that take it.
bool TakesTokenLoop(ByteSpan stream, std::int32_t decSize);

// Throws the Failure of a fault.
[[noreturn]] void Raise(const Fault& fault);

// The same decoding one stream, raising its fault: for tests and tools.
std::int32_t DecodeStream(ByteSpan stream, const DecodeTable& table, std::int32_t decSize, std::uint8_t* out,
                          Loops loops = Loops::ByMember);
// The same with a table built for this one call.
std::int32_t DecodeStream(ByteSpan stream, const Dictionary& dict, std::int32_t decSize, std::uint8_t* out,
                          Loops loops = Loops::ByMember);
// The same checks without producing any byte.
std::int32_t CheckStream(ByteSpan stream, std::int32_t decSize, Loops loops = Loops::ByMember);

}  // namespace zorvik::ls11
