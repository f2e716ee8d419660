#pragma once
// clsLS11: the LS11 codec. Turns the bytes of an archive into its members and
// back. The object holds the format's fixed tables, built once at creation, and
// the working state of the one call in progress; it does no I/O.
//
// Safety contract: whatever bytes it is given, the codec never reads outside
// its input nor writes outside its output. Malformed input raises a Failure
// whose procName is the codec procedure entered last (ProcName), the name an
// unexpected-failure report shows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/failure.h"
#include "codec/ls11_stream.h"

namespace zorvik {

// One 12-byte entry of the entry table, as held in memory.
struct PosEntry {
  std::int32_t EncSize = 0;  // stored size: bytes of the member's coded stream
  std::int32_t DecSize = 0;  // decoded size: bytes of the member
  std::int32_t Offset = 0;   // absolute file offset of the coded stream
  friend bool operator==(const PosEntry&, const PosEntry&) = default;
};

// One element of a member list: a member's bytes.
struct MemberData {
  ByteArray Data;
  friend bool operator==(const MemberData&, const MemberData&) = default;
};
using MemberList = std::vector<MemberData>;

// Byte-frequency record used while the dictionary is built.
struct BinCntEntry {
  std::uint8_t Value = 0;
  std::int32_t Count = 0;
};

// The encoder's code of one symbol: k, the prefix and the suffix, each placed
// in the top k bits of an 8-bit value.
struct EncWeylEntry {
  std::uint8_t BitLen = 0;
  std::int32_t PrefixBits = 0;
  std::int32_t SuffixBits = 0;
};

class clsLS11 {
 public:
  clsLS11();   // Class_Initialize
  ~clsLS11();  // Class_Terminate
  clsLS11(const clsLS11&) = delete;
  clsLS11& operator=(const clsLS11&) = delete;

  // The whole archive in, its members out: element i holds exactly DecSize
  // bytes of entry i.
  MemberList DecodeLS11(ByteSpan archive);

  // The members in, the bytes of the complete archive out.
  ByteArray EncodeLS11(const MemberList& members);

  // The same decoding, one member at a time, for callers that do not want
  // every member in memory at once. ReadHeader reads the dictionary and the
  // entry table (the first two steps of DecodeLS11); DecodeMember and
  // CheckMember then work on entry i of that table, with the same checks and
  // the same failure names as DecodeLS11. CheckMember validates the stream
  // without producing its bytes.
  const std::vector<PosEntry>& ReadHeader(ByteSpan archive);
  void DecodeMember(ByteSpan archive, std::size_t i, ByteArray& out);
  void CheckMember(ByteSpan archive, std::size_t i);
  // Several members at once, on several threads: outs[j] receives member
  // first + j. CheckMembers checks every member of the table. A failure is
  // that of the first failing member in table order, as one at a time.
  void DecodeMembers(ByteSpan archive, std::size_t first, std::span<ByteArray> outs);
  void CheckMembers(ByteSpan archive);
  void CheckMembers(ByteSpan archive, std::size_t first, std::size_t count);
  // The index of the member whose failure the last of these calls raised.
  std::size_t failedMember() const noexcept { return failedMember_; }

  // Threads for decoding and encoding archives of several members; 0 means
  // one per hardware thread (the default). The bytes and the failures are
  // the same whatever the count.
  void SetThreadCount(unsigned threads);
  unsigned threadCount() const noexcept { return threads_; }

  // DecodeLS11 holds every member at once. An archive whose decoded sizes add
  // up to more than this many bytes fails as out of memory before any member
  // is made. Front ends may set it from the machine's physical memory.
  static constexpr std::uint64_t kDefaultDecodeBudget = std::uint64_t{16} << 30;
  void setDecodeBudget(std::uint64_t bytes) noexcept { DecodeBudget = bytes; }
  std::uint64_t decodeBudget() const noexcept { return DecodeBudget; }

  // Read access to the fields, for tests and tools.
  const std::string& procName() const noexcept { return ProcName; }
  const ByteArray& outData() const noexcept { return OutData; }
  std::int32_t outCnt() const noexcept { return OutCnt; }
  const std::array<std::uint8_t, 16>& headerString() const noexcept { return HeaderString; }
  const std::array<std::uint8_t, 256>& headerDict() const noexcept { return HeaderDict; }
  const ByteArray& headerPos() const noexcept { return HeaderPos; }
  const std::vector<PosEntry>& posList() const noexcept { return PosList; }
  // WeylVal[k] = 2^k - 2 for k = 1 to 31; other k are out of range.
  std::int32_t weylVal(int k) const;
  const std::array<EncWeylEntry, 256>& encWeyl() const noexcept { return EncWeyl; }

 private:
  // Fields, in the order of the format's description.
  ByteArray OutData;
  std::array<std::uint8_t, 16> HeaderString{};
  std::array<std::uint8_t, 256> HeaderDict{};
  ByteArray HeaderPos;
  std::array<std::int32_t, 32> WeylVal{};  // indices 1 to 31 are used
  std::string ProcName;
  std::int32_t OutCnt = 0;
  std::vector<PosEntry> PosList;
  std::vector<BinCntEntry> BinCnt;
  std::array<EncWeylEntry, 256> EncWeyl{};
  std::uint64_t DecodeBudget = kDefaultDecodeBudget;
  // The decoder's lookup table for HeaderDict, rebuilt with it.
  std::unique_ptr<ls11::DecodeTable> decodeTable_;
  // While encoding: the byte counts of the members of kKeepCountsFrom bytes
  // or more (memberCounts_[k] indexes keptCounts_, -1 for the others).
  static constexpr std::size_t kKeepCountsFrom = 16 * 1024;
  std::vector<std::int32_t> memberCounts_;
  std::vector<ls11::ByteCounts> keptCounts_;
  // While encoding: how the streams are coded, but those of members of
  // kOwnPlanFrom bytes or more, whose own counts choose; from kPairsFrom
  // bytes in all the coder also looks up pairs of bytes.
  ls11::StreamPlan commonPlan_;
  static constexpr std::size_t kOwnPlanFrom = std::size_t{512} << 10;
  ls11::ByteCounts totalCounts_{};  // all members' bytes, by value
  static constexpr std::int64_t kPairsFrom = std::int64_t{2} << 20;
  // While encoding: the units of work of the encoder's threads. A unit is a
  // run of pieces in archive order; a piece is a whole member or, when
  // several threads share the work, a part of a large member, so that every
  // unit holds about the same number of bytes. On one thread units are runs
  // of whole members of about kBatchBytes.
  struct EncodePiece {
    std::size_t member = 0;
    std::size_t begin = 0, end = 0;  // the member's bytes [begin, end)
    std::int32_t counts = -1;        // partCounts_ slot of a part; -1 for a whole member
    // The member's code bits before begin; a multiple of 8 for a part that
    // is not empty.
    std::uint64_t startBits = 0;
  };
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
  // Units of at least kMinUnitBytes, about kUnitsPerThread of them a thread;
  // no part of a member is shorter than kMinPartBytes.
  static constexpr std::size_t kMinUnitBytes = std::size_t{256} << 10;
  static constexpr std::size_t kUnitsPerThread = 8;
  static constexpr std::size_t kMinPartBytes = std::size_t{64} << 10;
  static_assert(2 * kMinPartBytes >= kKeepCountsFrom, "a member cut into parts has counts of its own");
  // A part starts where the member's code bits reach a byte boundary, at most
  // this many bytes after its planned start; otherwise it joins the part
  // before it.
  static constexpr std::size_t kAlignScanBytes = std::size_t{4} << 10;
  std::vector<EncodePiece> pieces_;
  std::vector<std::size_t> units_;  // the first piece of each unit, then pieces_.size()
  std::vector<ls11::ByteCounts> partCounts_;
  std::int64_t plainBytes_ = 0;  // the members' bytes in all
  unsigned threads_;
  std::size_t failedMember_ = 0;

  void Enter(const char* name) { ProcName = name; }
  // Runs body; a Failure raised inside takes the name of the procedure
  // entered last, the name this object's reports show.
  template <class Body>
  auto Guard(Body&& body) -> decltype(body());

  void Sub_SetHeaderString();
  void Sub_InitWeylVal();
  void Sub_InitEncWeyl();
  void Sub_SetHeaderDict(ByteSpan archive);
  void Sub_SetHeaderPos(ByteSpan archive);
  void Sub_CreateHeaderDict(const MemberList& members);
  void Sub_InitBinCnt();
  std::int64_t Fnc_GetDecodeLS11Array(const MemberList& members);
  void Sub_CountBin(const MemberList& members);
  void Sub_SortBinCnt();
  void Sub_InitHeaderPos(const MemberList& members);
  void Sub_CreateHeaderPos();
  ByteArray Fnc_CombineEncodeVal(const MemberList& members, const ls11::StreamCoder& coder);
  void BuildCodeTable(ls11::CodeTable& table) const;
  ByteSpan CutStream(ByteSpan archive, std::size_t i) const;
  // Members i to i + size - 1 (one to three; three only with outputs)
  // decoded in lockstep into outs, or checked when outs is null; the symbol
  // count of the last.
  std::int32_t DecodeGroup(ByteSpan archive, std::size_t i, std::size_t size, ByteArray* outs) const;
  void DecodeEntries(ByteSpan archive, std::size_t first, std::size_t count, ByteArray* outs);
  unsigned ThreadsFor(std::int64_t bytes, std::size_t tasks) const;
  void PlanUnits(const MemberList& members, unsigned threads);
  // Once the code table is known: where each part's stream starts.
  void PlaceParts(const MemberList& members, const ls11::CodeTable& table, const std::uint8_t* codeBits);
};

}  // namespace zorvik
