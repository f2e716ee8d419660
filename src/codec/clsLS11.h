#pragma once
// clsLS11: the LS11 codec. Turns the bytes of an archive into its members and
// back. The object holds the format's fixed tables, built once at creation,
// and the fields of the call last made; it does no I/O. The format's layout
// and limits are in codec/layout.h, for the front ends too. The engine
// behind the class (the one archive writer, bit readers, stream decoder and
// coder, decode schedule, base matcher, the literal and LZ encoders' work)
// lives in codec/engine/ and shows nowhere in this header.
//
// Contract
//
// Reading and writing. No call reads outside the archive or member bytes it
// is given, nor writes outside the members, outputs and archive it makes:
// whatever bytes an archive holds, a call either gives the results described
// below or raises a Failure. DecodeMember and DecodeMembers write only
// into the ByteArrays they are given (each resized to its member's decoded
// size); CheckMember and CheckMembers write nothing.
//
// Failures. Malformed input raises Failure: its kind (index out of range,
// overflow, out of memory), procName, the codec procedure entered last
// (procName() shows it too), the name an unexpected-failure report shows,
// and its cause (FailureCause), what front ends word for the user.
// Memory that cannot be had raises Failure of kind OutOfMemory. An index
// outside the header's entries raises std::out_of_range: that is a fault of
// the caller, not of the archive. After a failure of a member-at-a-time call,
// failedMember() names the member whose failure it is.
//
// Order of calls. ReadHeader gives back an ArchiveHeader, the only way to
// get one; the member-at-a-time calls take it, so none can run before the
// header is read. A header belongs to the archive it was read from: pass the
// same bytes to the calls that take it (other bytes are still never read
// outside their bounds, but give meaningless results).
//
// Threads. One object runs one call at a time: its calls write its fields.
// Several objects may run at once on different threads, and one
// ArchiveHeader may be shared by several of them (it is read only). Within a
// call the object uses up to threadCount() threads; the bytes and the
// failures are the same whatever the count.
//
// Bounds. DecodeLS11 fails as out of memory before any member is made when
// the decoded sizes add up to more than decodeBudget() bytes; the
// member-at-a-time calls let the caller hold only the members it asks for.
// Every encoding (EncodeLS11, EncodeLS11Level, RebuildLS11) checks before
// any work that there is a member and that the bytes it is to code add up
// to at most 2147483647 (overflow under Fnc_GetDecodeLS11Array), and fails
// as overflow before the archive is made when the archive would pass
// 2147483647 bytes (a 32-bit offset): under the procedure level 0 names
// (Sub_PutCode, Sub_CreateHeaderPos, Fnc_CombineEncodeVal), under
// EncodeLS11Level or RebuildLS11 for the others.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/failure.h"
#include "base/progress.h"
#include "codec/layout.h"
#include "codec/stream_limits.h"

namespace zorvik {

namespace ls11 {
class DecodeTable;
struct CountMemory;
struct ScheduleResult;
}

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

// What ReadHeader reads of an archive: its entries and the decoder's table
// for its dictionary. Made only by ReadHeader; read only, and cheap to copy.
class ArchiveHeader {
 public:
  const std::vector<PosEntry>& entries() const noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }
  const PosEntry& operator[](std::size_t i) const { return entries_[i]; }
  std::vector<PosEntry>::const_iterator begin() const noexcept { return entries_.begin(); }
  std::vector<PosEntry>::const_iterator end() const noexcept { return entries_.end(); }

 private:
  friend class clsLS11;
  ArchiveHeader(std::vector<PosEntry> entries, std::shared_ptr<const ls11::DecodeTable> table)
      : entries_(std::move(entries)), table_(std::move(table)) {}
  std::vector<PosEntry> entries_;
  std::shared_ptr<const ls11::DecodeTable> table_;  // never null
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
  // The members in, an archive with copies as well as literals out. Level 0
  // is EncodeLS11, byte for byte; levels 1 to 9 search harder and harder for
  // a smaller archive. The bytes are the same whatever the thread count. A
  // level outside 0 to 9 throws std::invalid_argument.
  ByteArray EncodeLS11Level(const MemberList& members, int level);

  // The limits that EncodeLS11Level and RebuildLS11 keep every copy within
  // at levels 1 to 9, in their search; limits that allow no copy give
  // literals only. Level 0 writes literals only, within any limits. The
  // default limits nothing.
  void SetStreamLimits(const StreamLimits& limits) noexcept { limits_ = limits; }
  const StreamLimits& streamLimits() const noexcept { return limits_; }
  // The statistics of the streams of members first to first + count - 1 of
  // the header, on the object's threads: what a reader meets in each (see
  // StreamStats). Checks nothing: a stream that does not decode gives its
  // tokens up to the fault, a stream outside the archive none; CheckMembers
  // first to report them. REQUIRES: first + count <= header.size().
  std::vector<StreamStats> StreamStatsLS11(ByteSpan archive, const ArchiveHeader& header, std::size_t first,
                                           std::size_t count) const;

  // A rebuild on a base archive. Each element of members either keeps base
  // member `keep`'s stream byte for byte, with its stored and decoded sizes,
  // or (keep < 0) is coded from bytes with the base's dictionary, never
  // re-ranked, at level (0 to 9). The result has the base's 16-byte header
  // and dictionary and the ordinary layout (entries in order, streams back
  // to back after the table's end): keeping every member of an ordinary base
  // in order gives the base byte for byte. Kept streams are copied whatever
  // they hold. Bounds and failures as EncodeLS11Level, the bytes counted
  // being those coded; a coded member holding a byte that the base's
  // dictionary lacks (a dictionary that repeats bytes) fails as conversion
  // under Fnc_EncodeDictVal, before any coding, the failure naming the
  // first such member and its first such byte (Failure::member(),
  // byteValue()), and a kept stream outside base as index out of
  // range under RebuildLS11. REQUIRES: header was read from base; keep <
  // header.size() (else std::out_of_range).
  struct RebuildMember {
    std::int64_t keep = -1;
    ByteSpan bytes;
  };
  ByteArray RebuildLS11(ByteSpan base, const ArchiveHeader& header, std::span<const RebuildMember> members, int level);
  // The same rebuild in pieces, for callers that hold neither the base nor
  // the members whole (RebuildLS11 is these steps on members in memory).
  // baseHead: the base's first bytes (its header string and dictionary, or
  // all it has when shorter). Each step fails as RebuildLS11 does for its
  // part; the procedure names are RebuildLS11's.
  struct RebuildEntry {
    std::int64_t encSize = 0;
    std::int64_t decSize = 0;
  };
  // First the bounds, before anything is coded: keep[k] the base member
  // whose stream member k keeps, or -1; codedSizes the coded members' sizes
  // in member order. A base too short, a kept stream outside a base of
  // baseSize bytes, no members or too many bytes to code fail here. Gives
  // every member's entry, the coded ones' still zero. REQUIRES: keep[k] <
  // header.size().
  std::vector<RebuildEntry> PlanRebuild(ByteSpan baseHead, std::uint64_t baseSize, const ArchiveHeader& header,
                                        std::span<const std::int64_t> keep, std::span<const std::int64_t> codedSizes);
  // Then the coded members, a run of them at a time in member order: bytes[j]
  // is member members[j]'s. Their streams come back to back, their entries
  // go to entries[members[j]]. A byte the dictionary lacks fails here,
  // naming members[j].
  ByteArray CodeOnBase(ByteSpan baseHead, std::span<const ByteSpan> bytes, std::span<const std::size_t> members,
                       int level, std::vector<RebuildEntry>& entries);
  // Last the archive's bytes up to its first stream (header string,
  // dictionary, entry table, table end), once every entry is known;
  // offsets[k] is where member k's stream goes, offsets[n] the archive's
  // size. An archive past 2 GiB fails here.
  ByteArray RebuildHead(ByteSpan baseHead, std::span<const RebuildEntry> entries, std::vector<std::int64_t>& offsets);
  // MatchBaseMembers in pieces, for members that are not all in memory: each
  // member known by its size and MatchHash, its bytes compared by
  // same(i, decoded), which runs on the decoding threads, several at once.
  // Decodes base members first to first + count - 1 (failing as
  // CheckMembers does) and updates found (resized to keys.size(), -1 for no
  // match yet), so that calls over the base in table order give
  // MatchBaseMembers' result.
  struct MemberKey {
    std::int64_t size = 0;
    std::uint64_t hash = 0;
  };
  static std::uint64_t MatchHash(ByteSpan bytes);
  void MatchBaseRange(ByteSpan base, const ArchiveHeader& header, std::size_t first, std::size_t count,
                      std::span<const MemberKey> keys, const std::function<bool(std::size_t, ByteSpan)>& same,
                      std::vector<std::int64_t>& found);
  // For each member, a member of base whose decoded bytes are the same (the
  // base member at its own place when that one is, else the first such in
  // table order, so that an unchanged rebuild keeps every stream where it
  // was), or -1. Decodes every member of base, so it also checks the whole
  // base: a base that does not decode raises the failure CheckMembers
  // raises. Holds at most one decoded base member per thread besides what
  // it is given.
  std::vector<std::int64_t> MatchBaseMembers(ByteSpan base, const ArchiveHeader& header, const MemberList& members);
  // Whether base's layout is the ordinary one that RebuildLS11 writes: the
  // entries' streams in order, back to back from the table's end, the four
  // bytes ending the table zero, nothing after the last stream.
  static bool HasOrdinaryLayout(ByteSpan base, const ArchiveHeader& header);

  // Where long calls (encoding, decoding, checking) count the bytes they
  // have done; null (the default) counts nothing.
  void SetProgress(Progress* progress) noexcept { progress_ = progress; }

  // The same decoding, one member at a time, for callers that do not want
  // every member in memory at once. ReadHeader reads the dictionary and the
  // entry table (the first two steps of DecodeLS11, with their failures);
  // DecodeMember and CheckMember then work on entry i of that header, with
  // the same checks and the same failure names as DecodeLS11. CheckMember
  // validates the stream without producing its bytes.
  ArchiveHeader ReadHeader(ByteSpan archive);
  void DecodeMember(ByteSpan archive, const ArchiveHeader& header, std::size_t i, ByteArray& out);
  void CheckMember(ByteSpan archive, const ArchiveHeader& header, std::size_t i);
  // Several members at once, on several threads: outs[j] receives member
  // first + j. CheckMembers without a range checks every member. A failure
  // is that of the first failing member in table order, as one at a time.
  // REQUIRES: first + count (or outs.size()) <= header.size().
  void DecodeMembers(ByteSpan archive, const ArchiveHeader& header, std::size_t first, std::span<ByteArray> outs);
  void CheckMembers(ByteSpan archive, const ArchiveHeader& header);
  void CheckMembers(ByteSpan archive, const ArchiveHeader& header, std::size_t first, std::size_t count);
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
  // The state of one EncodeLS11 call, on its stack.
  struct EncodeState;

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
  unsigned threads_;
  Progress* progress_ = nullptr;
  StreamLimits limits_;
  std::size_t failedMember_ = 0;
  std::unique_ptr<ls11::CountMemory> countMemory_;  // the literal encoder's, kept from one call to the next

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
  void Sub_CreateHeaderDict(EncodeState& state);
  void Sub_InitBinCnt();
  // The bounds of every encoding: count members in all (at least one), of
  // which these are coded.
  std::int64_t Fnc_GetDecodeLS11Array(std::span<const ByteSpan> members, std::size_t count);
  void Sub_CountBin(EncodeState& state);
  void Sub_SortBinCnt();
  void Sub_InitHeaderPos(const MemberList& members);
  void Sub_CreateHeaderPos();
  static void Fnc_CnvDwordArray(std::int32_t value, std::uint8_t* out);
  ByteArray Fnc_CombineEncodeVal(EncodeState& state);
  ArchiveHeader ReadHeaderFields(ByteSpan archive);
  // Members first to first + count - 1 of the header decoded into outs, or
  // checked when outs is null; raises the first failing member's failure.
  void DecodeEntries(ByteSpan archive, const ArchiveHeader& header, std::size_t first, std::size_t count,
                     ByteArray* outs);
  // The end of a decoding of members first to first + count - 1: the first
  // failing member's failure raised, or the fields as the last member left
  // them.
  void EndDecode(const ls11::ScheduleResult& result, std::size_t first, std::size_t count);
};

}  // namespace zorvik
