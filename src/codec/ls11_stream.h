#pragma once
// The member bit streams of LS11: decoding one coded stream into plain bytes
// and coding one member's bytes into a stream. Pure functions over caller-owned
// memory, safe to run on several threads at once.
//
// A value v is coded with k = floor(log2(v + 2)): k - 1 one-bits and a zero-bit
// (the prefix), then v - (2^k - 2) in k bits (the suffix), most significant bit
// first. With no copy pending, a value below 256 is a literal symbol and a
// value of 256 or more sets the pending distance to v - 256 (0 means none);
// with a distance pending, the next value w copies w + 3 symbols from that
// distance back. Padding decodes as literals 0; an unfinished token at the end
// of a stream is dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/failure.h"

namespace zorvik::ls11 {

using Dictionary = std::array<std::uint8_t, 256>;

// The decoder's lookup table for one dictionary, built once per archive: for
// every 12-bit window, the literals whose whole codes lie in it (up to three,
// already mapped through the dictionary) and the bits they take, and the same
// for the 16-bit windows that start with a long literal. 20 KiB, so that it
// stays in the first-level cache beside the data.
class DecodeTable {
 public:
  explicit DecodeTable(const Dictionary& dict);
  const Dictionary& dict() const noexcept { return dict_; }
  // Entry layout: bits 0-5 the bits taken; bits 6-29 the literals' plain
  // bytes, the first in bits 6-13; bits 30-31 the literal count.
  const std::uint32_t* entries() const noexcept { return entries_.data(); }
  static constexpr unsigned kWindowBits = 12;
  // Windows from kLongFrom start with six one-bits: a code of 14 bits or
  // more. The entries from kLongBase hold the 16-bit windows that start so,
  // indexed by their 10 low bits.
  static constexpr std::uint32_t kLongFrom = 0xFC0;
  static constexpr std::uint32_t kLongBase = std::uint32_t{1} << kWindowBits;
  static constexpr std::uint32_t kLongEntries = 1024;

 private:
  std::array<std::uint32_t, kLongBase + kLongEntries> entries_;
  Dictionary dict_;
};

// Fnc_DecodeLS11 with the symbol mapping of Fnc_DecodeDictVal and the cut or
// zero-extension to the decoded size fused in: writes exactly decSize plain
// bytes to out (which must hold that many), stores no symbol beyond them but
// checks the whole stream. Copies work on positions, so copying plain bytes
// gives the same result as copying symbols and mapping afterwards, whatever
// the dictionary holds.
//
// Raises Failure with the name of the procedure that detects the fault:
//   Fnc_GetWeylVal   a prefix of 32 to 255 bits (index out of range) or of
//                    more than 255 bits (overflow)
//   Fnc_GetPosVal    a value above 2147483647 (overflow)
//   Sub_PutDictVal   a length value above 2147483644 (overflow), a distance
//                    beyond the symbols produced (index out of range), or a
//                    symbol count passing 2147483647 (overflow)
//   Sub_PutNoDictVal a symbol count passing 2147483647 (overflow)
//   Fnc_DecodeDictVal no symbol at all while decSize > 0 (index out of range)
//
// Gives the number of symbols the stream yields.
std::int32_t DecodeStream(ByteSpan stream, const DecodeTable& table, std::int32_t decSize, std::uint8_t* out);
// The same with a table built for this one call.
std::int32_t DecodeStream(ByteSpan stream, const Dictionary& dict, std::int32_t decSize, std::uint8_t* out);

// Two members decoded in lockstep on one core, which keeps it busier than
// one at a time. The results and the failure are those of DecodeStream on
// the first, then on the second: the first's failure wins. Two jobs without
// output (out == nullptr) are checked as CheckStream would.
struct StreamJob {
  ByteSpan stream;
  std::int32_t decSize = 0;
  std::uint8_t* out = nullptr;
};
void DecodeStreamPair(const StreamJob& first, const StreamJob& second, const DecodeTable& table,
                      std::int32_t& firstCount, std::int32_t& secondCount);

// Three members in lockstep, with outputs: the results and the failure are
// those of DecodeStream on each in turn.
void DecodeStreamTriple(const StreamJob* jobs, const DecodeTable& table, std::int32_t* counts);

// The same checks as DecodeStream, without producing any byte.
std::int32_t CheckStream(ByteSpan stream, std::int32_t decSize);

// Encoder side. A code table maps a plain byte straight to its literal code
// (the dictionary folded in): code bits in the low `bits` bits, prefix first.
struct LiteralCode {
  std::uint32_t code = 0;
  std::uint32_t bits = 0;  // 2k, 2 to 16
};
using CodeTable = std::array<LiteralCode, 256>;

// How often each byte value occurs.
using ByteCounts = std::array<std::uint64_t, 256>;
// Adds the bytes of data to counts.
void CountBytes(ByteSpan data, ByteCounts& counts);

// Counts many short pieces of data into one set of tables, summed into a
// ByteCounts only once at the end: for pieces of a few KiB the setting up
// and summing of CountBytes' tables costs as much as the counting. Once
// enough bytes have come, they are counted in pairs as large members are.
class ByteCounter {
 public:
  void Add(ByteSpan data);
  // Adds all that was counted to counts and starts afresh.
  void AddTo(ByteCounts& counts);

 private:
  std::uint32_t partial_[4][256] = {};
  std::vector<std::uint32_t> pairs_;  // made once enough bytes have come
  std::size_t counted_ = 0;           // bytes in the tables, at most 2^30
  std::uint64_t seen_ = 0;            // bytes ever added
  ByteCounts spilled_{};              // runs, odd bytes and full tables
};

// The code bits of bytes counted so.
std::uint64_t CodeBitCount(const ByteCounts& counts, const CodeTable& table);
// The stored size of a member coded with the table: floor(code bits / 8) + 1.
std::int64_t CodedSize(const ByteCounts& memberCounts, const CodeTable& table);

// How StreamCoder::Encode joins the codes of a member before each 64-bit store:
// `lookups` table lookups per store, each coding one byte or, with `pairs`,
// two. Three single bytes (48 bits) always fit; longer groups are checked
// and a group whose codes would not fit is coded one byte at a time, so
// every plan gives the same bytes and only the speed differs. `bmi2` picks
// the build that shifts with shlx/shrx (only where the processor has them).
struct StreamPlan {
  std::uint8_t lookups = 3;
  bool pairs = false;
  bool bmi2 = false;
  friend bool operator==(const StreamPlan&, const StreamPlan&) = default;
};

// The stream coder for one code table: every byte's code as a 64-bit entry
// (the code at the top, its length in the low bits) and, when asked for,
// the joined codes of every pair of bytes (65536 entries, 512 KiB), which
// pays from a few MiB of input. Read only once built, so one coder serves
// several threads.
class StreamCoder {
 public:
  StreamCoder(const CodeTable& table, bool withPairs);

  // The plan expected to be fastest for a member whose bytes occur as in
  // counts (any scale: a member's counts or the whole archive's).
  StreamPlan PlanFor(const ByteCounts& counts) const;
  // CodedSize of the member, summed over its bytes without counting them.
  std::int64_t CodedSize(ByteSpan member) const;
  // Every plan this coder can run on this processor, for tests.
  std::vector<StreamPlan> Plans() const;

  // Fnc_EncodeLS11 with Fnc_EncodeDictVal fused in: writes the member's
  // stream, flush byte included, to out, which must hold exactly
  // CodedSize(member) bytes; nothing is written beyond them.
  void Encode(ByteSpan member, const StreamPlan& plan, std::uint8_t* out) const;
  // The codes of a run of bytes whose code bits add up to a multiple of 8,
  // without a flush byte: writes exactly bits / 8 bytes to out and nothing
  // beyond them. A member cut where its code bits reach a byte boundary is
  // coded piece by piece so, each piece but the last with EncodeAligned and
  // the last with Encode, into the bytes that coding it whole would give.
  void EncodeAligned(ByteSpan bytes, const StreamPlan& plan, std::uint8_t* out) const;
  // The code length of each byte, 2 to 16.
  const std::array<std::uint8_t, 256>& CodeBits() const noexcept { return bits_; }

  static constexpr unsigned kMaxByteLookups = 6;
  static constexpr unsigned kMaxPairLookups = 12;

 private:
  // flush: 1 to end with the flush byte, 0 for none.
  void Run(ByteSpan bytes, const StreamPlan& plan, std::uint8_t* out, std::size_t flush) const;

  CodeTable table_;
  std::array<std::uint8_t, 256> bits_;
  std::array<std::uint64_t, 256> byteEntries_;
  std::vector<std::uint64_t> pairEntries_;  // index: first byte + 256 * second byte
  std::vector<std::uint8_t> pairBits_;      // the same pairs' code lengths
  bool bmi2_;
};

}  // namespace zorvik::ls11
