#pragma once
// The stream coder: byte counts, stored sizes and the literal-only coder of
// one member's stream. Pure functions over caller-owned memory; a built
// StreamCoder is read only, so one serves several threads.
//
// Reads: the member's bytes. Writes: exactly the stream's bytes at out
// (CodedSize(member) of them, or bits / 8 for a run of aligned codes), none
// beyond them. Nothing here throws but std::bad_alloc.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace zorvik::ls11 {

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
