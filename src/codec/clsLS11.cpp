#include "codec/clsLS11.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "codec/engine/decode_schedule.h"
#include "codec/engine/encode_plan.h"
#include "codec/engine/memory.h"
#include "codec/engine/parallel.h"
#include "codec/engine/stream_coder.h"
#include "codec/engine/stream_decoder.h"

namespace zorvik {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kDictOffset = 16;
constexpr std::size_t kTableOffset = 272;
constexpr std::size_t kEntrySize = 12;
// Header, dictionary and the four table-end bytes.
constexpr std::int64_t kFixedSize = 16 + 256 + 4;

[[noreturn]] void Raise(FailureKind kind, const char* procName) { throw Failure(kind, procName); }

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Fnc_CnvDwordArray: a non-negative 32-bit value, most significant byte first.
void Fnc_CnvDwordArray(std::int32_t value, std::uint8_t* out) {
  const auto v = static_cast<std::uint32_t>(value);
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

void PrefetchMember(const MemberList& members, std::size_t k) {
  if (k < members.size()) ls11::PrefetchHead(members[k].Data);
}

using ls11::PopulateForWriting;

// The encoder's choices: the streams of members of kOwnPlanFrom bytes or
// more are coded as their own counts choose, the others as the archive's;
// from kPairsFrom bytes in all the coder also looks up pairs of bytes.
constexpr std::size_t kOwnPlanFrom = std::size_t{512} << 10;
constexpr std::int64_t kPairsFrom = std::int64_t{2} << 20;

// Fnc_EncodeDictVal and EncWeyl folded into one table: plain byte -> code.
ls11::CodeTable BuildCodeTable(const std::array<EncWeylEntry, 256>& encWeyl, const std::array<std::uint8_t, 256>& dict) {
  ls11::CodeTable table;
  for (std::size_t s = 256; s-- > 0;) {  // downwards, so the first index of a byte wins
    const EncWeylEntry& e = encWeyl[s];
    const unsigned k = e.BitLen;
    const auto prefix = static_cast<std::uint32_t>(e.PrefixBits) >> (8 - k);
    const auto suffix = static_cast<std::uint32_t>(e.SuffixBits) >> (8 - k);
    table[dict[s]] = ls11::LiteralCode{(prefix << k) | suffix, 2 * k};
  }
  return table;
}

}  // namespace

// The state of one EncodeLS11 call: the byte counts of the members of
// kKeepCountsFrom bytes or more (memberCounts[k] indexes keptCounts, -1 for
// the others), the counts of the parts of members cut into parts, the plan of
// the threads' work and how the streams are coded.
struct clsLS11::EncodeState {
  // The count tables take the memory of the object's last call and give it
  // back at the end.
  explicit EncodeState(clsLS11& owner) : owner_(owner) {
    keptCounts.swap(owner.keptCountsMemory_);
    partCounts.swap(owner.partCountsMemory_);
  }
  ~EncodeState() {
    keptCounts.clear();
    partCounts.clear();
    keptCounts.swap(owner_.keptCountsMemory_);
    partCounts.swap(owner_.partCountsMemory_);
  }
  EncodeState(const EncodeState&) = delete;
  EncodeState& operator=(const EncodeState&) = delete;

  clsLS11& owner_;
  std::int64_t plainBytes = 0;  // the members' bytes in all
  std::vector<std::int32_t> memberCounts;
  std::vector<ls11::ByteCounts> keptCounts;
  std::vector<ls11::ByteCounts> partCounts;
  ls11::ByteCounts totalCounts{};  // all members' bytes, by value
  ls11::EncodePlan plan;
  const ls11::StreamCoder* coder = nullptr;
  ls11::StreamPlan commonPlan;
};

// ---- Creation ----------------------------------------------------------------

clsLS11::clsLS11() : threads_(HardwareThreads()) {
  Enter("Class_Initialize");
  Sub_SetHeaderString();
  Sub_InitWeylVal();
  Sub_InitEncWeyl();
}

clsLS11::~clsLS11() { Enter("Class_Terminate"); }

void clsLS11::Sub_SetHeaderString() {
  Enter("Sub_SetHeaderString");
  HeaderString = {0x4C, 0x53, 0x31, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

void clsLS11::Sub_InitWeylVal() {
  Enter("Sub_InitWeylVal");
  for (int k = 1; k <= 31; ++k) WeylVal[k] = static_cast<std::int32_t>((std::int64_t{1} << k) - 2);
}

void clsLS11::Sub_InitEncWeyl() {
  Enter("Sub_InitEncWeyl");
  for (unsigned s = 0; s < 256; ++s) {
    const unsigned k = static_cast<unsigned>(std::bit_width(s + 2)) - 1;  // floor(log2(s + 2))
    EncWeylEntry& e = EncWeyl[s];
    e.BitLen = static_cast<std::uint8_t>(k);
    e.PrefixBits = (WeylVal[k] << (8 - k)) & 0xFF;
    e.SuffixBits = ((static_cast<std::int32_t>(s) - WeylVal[k]) << (8 - k)) & 0xFF;
  }
}

std::int32_t clsLS11::weylVal(int k) const {
  if (k < 1 || k > 31) throw std::out_of_range("WeylVal has indices 1 to 31");
  return WeylVal[static_cast<std::size_t>(k)];
}

template <class Body>
auto clsLS11::Guard(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const Failure& failure) {
    ProcName = failure.procName();
    OutData.clear();
    throw;
  } catch (const std::bad_alloc&) {
    OutData.clear();
    throw Failure(FailureKind::OutOfMemory, ProcName);
  }
}

// ---- Reading -----------------------------------------------------------------

void clsLS11::Sub_SetHeaderDict(ByteSpan archive) {
  Enter("Sub_SetHeaderDict");
  if (archive.size() < kTableOffset) Raise(FailureKind::IndexOutOfRange, "Sub_SetHeaderDict");
  std::memcpy(HeaderDict.data(), archive.data() + kDictOffset, HeaderDict.size());
}

void clsLS11::Sub_SetHeaderPos(ByteSpan archive) {
  Enter("Sub_SetHeaderPos");
  const char* const self = "Sub_SetHeaderPos";
  if (archive.size() < kTableOffset + kEntrySize) Raise(FailureKind::IndexOutOfRange, self);
  // Entry 0's offset F fixes the table's size: F - 276 bytes from offset 272.
  const std::uint32_t first = ReadBigEndian32(archive.data() + kTableOffset + 8);
  if (first > std::uint32_t{1} << 31) Raise(FailureKind::Overflow, self);  // F - 1 is no 32-bit value
  if (first <= kFixedSize) Raise(FailureKind::IndexOutOfRange, self);      // a table of no bytes
  const std::size_t tableBytes = first - kFixedSize;
  if (kTableOffset + tableBytes > archive.size()) Raise(FailureKind::IndexOutOfRange, self);
  HeaderPos.assign(archive.begin() + kTableOffset, archive.begin() + static_cast<std::ptrdiff_t>(kTableOffset + tableBytes));

  // Each field is read in turn; a partial last entry fails at its first field
  // that reaches past the table, after the whole fields before it.
  PosList.clear();
  PosList.reserve(tableBytes / kEntrySize + 1);
  auto field = [&](std::size_t at) -> std::int32_t {
    if (at + 4 > tableBytes) Raise(FailureKind::IndexOutOfRange, self);
    const std::uint32_t v = ReadBigEndian32(HeaderPos.data() + at);
    if (v > kInt32Max) Raise(FailureKind::Overflow, self);
    return static_cast<std::int32_t>(v);
  };
  for (std::size_t i = 0; i < tableBytes; i += kEntrySize) {
    PosEntry e;
    e.EncSize = field(i);
    e.DecSize = field(i + 4);
    e.Offset = field(i + 8);
    PosList.push_back(e);
  }
}

ArchiveHeader clsLS11::ReadHeaderFields(ByteSpan archive) {
  Sub_SetHeaderDict(archive);
  auto table = std::make_shared<const ls11::DecodeTable>(HeaderDict);  // built with the dictionary
  Sub_SetHeaderPos(archive);
  return ArchiveHeader(PosList, std::move(table));
}

ArchiveHeader clsLS11::ReadHeader(ByteSpan archive) {
  Enter("DecodeLS11");
  return Guard([&] { return ReadHeaderFields(archive); });
}

void clsLS11::SetThreadCount(unsigned threads) { threads_ = threads == 0 ? HardwareThreads() : threads; }

void clsLS11::DecodeEntries(ByteSpan archive, const ArchiveHeader& header, std::size_t first, std::size_t count,
                            ByteArray* outs) {
  const std::vector<PosEntry>& entries = header.entries();
  if (first > entries.size() || count > entries.size() - first)
    throw std::out_of_range("members beyond the archive's entry table");
  // Cutting the streams out of the archive. The procedure entered last is
  // the table reader for member 0 and the symbol mapping of the member
  // before for every later one.
  std::vector<ls11::MemberStream> members(count);
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t i = first + j;
    const PosEntry& e = entries[i];
    members[j].decSize = e.DecSize;
    if (e.EncSize <= 0) continue;
    if (std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) > archive.size())
      members[j].cut = {i == 0 ? "Sub_SetHeaderPos" : "Fnc_DecodeDictVal", FailureKind::IndexOutOfRange};
    else
      members[j].stream = archive.subspan(std::size_t(e.Offset), std::size_t(e.EncSize));
  }
  // Fnc_DecodeLS11, then Fnc_DecodeDictVal: their failures carry their names.
  const ls11::ScheduleResult result = ls11::DecodeMembers(members, *header.table_, outs, threads_, progress_);
  if (result.failed != ls11::ScheduleResult::kNone) {
    failedMember_ = first + result.failed;
    ls11::Raise(result.fault);
  }
  if (count > 0) {
    OutCnt = result.lastCount;
    Enter("Fnc_DecodeDictVal");
  }
}

void clsLS11::DecodeMember(ByteSpan archive, const ArchiveHeader& header, std::size_t i, ByteArray& out) {
  Guard([&] { DecodeEntries(archive, header, i, 1, &out); });
}

void clsLS11::CheckMember(ByteSpan archive, const ArchiveHeader& header, std::size_t i) {
  Guard([&] { DecodeEntries(archive, header, i, 1, nullptr); });
}

void clsLS11::DecodeMembers(ByteSpan archive, const ArchiveHeader& header, std::size_t first,
                            std::span<ByteArray> outs) {
  Guard([&] { DecodeEntries(archive, header, first, outs.size(), outs.data()); });
}

void clsLS11::CheckMembers(ByteSpan archive, const ArchiveHeader& header) {
  CheckMembers(archive, header, 0, header.size());
}

void clsLS11::CheckMembers(ByteSpan archive, const ArchiveHeader& header, std::size_t first, std::size_t count) {
  Guard([&] { DecodeEntries(archive, header, first, count, nullptr); });
}

MemberList clsLS11::DecodeLS11(ByteSpan archive) {
  Enter("DecodeLS11");
  return Guard([&] {
    const ArchiveHeader header = ReadHeaderFields(archive);
    std::uint64_t decodedBytes = 0;
    for (const PosEntry& e : PosList) decodedBytes += static_cast<std::uint64_t>(e.DecSize);
    if (decodedBytes > DecodeBudget) throw Failure(FailureKind::OutOfMemory, ProcName);
    MemberList members(PosList.size());
    std::vector<ByteArray> outs(PosList.size());
    DecodeEntries(archive, header, 0, PosList.size(), outs.data());
    for (std::size_t i = 0; i < outs.size(); ++i) members[i].Data = std::move(outs[i]);
    return members;
  });
}

// ---- Writing -----------------------------------------------------------------

void clsLS11::Sub_InitBinCnt() {
  Enter("Sub_InitBinCnt");
  BinCnt.assign(256, BinCntEntry{});
  for (std::size_t i = 0; i < 256; ++i) BinCnt[i].Value = static_cast<std::uint8_t>(i);
}

std::int64_t clsLS11::Fnc_GetDecodeLS11Array(const MemberList& members) {
  // The members are counted in place rather than joined into one sequence;
  // what remains of this step is its checks.
  Enter("Fnc_GetDecodeLS11Array");
  if (members.empty()) Raise(FailureKind::IndexOutOfRange, "Fnc_GetDecodeLS11Array");
  std::int64_t total = 0;
  for (const MemberData& m : members) total += static_cast<std::int64_t>(m.Data.size());
  if (total > kInt32Max) Raise(FailureKind::Overflow, "Fnc_GetDecodeLS11Array");
  return total;
}

void clsLS11::Sub_CountBin(const MemberList& members, EncodeState& state) {
  Enter("Sub_CountBin");
  // The counts of the larger members are kept: their stored sizes follow
  // from them without a second pass over their bytes. A member cut into
  // parts is counted part by part, and the parts' counts are kept too: they
  // give the code bits before each part.
  std::vector<std::int32_t>& memberCounts = state.memberCounts;
  std::vector<ls11::ByteCounts>& keptCounts = state.keptCounts;
  std::vector<ls11::ByteCounts>& partCounts = state.partCounts;
  memberCounts.assign(members.size(), -1);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (members[k].Data.size() >= ls11::kKeepCountsFrom) memberCounts[k] = static_cast<std::int32_t>(kept++);
  }
  keptCounts.assign(kept, ls11::ByteCounts{});
  state.plan = ls11::PlanEncode(
      members.size(), [&](std::size_t k) { return members[k].Data.size(); },
      ThreadsFor(state.plainBytes, std::numeric_limits<std::size_t>::max(), threads_));
  const ls11::EncodePlan& plan = state.plan;
  partCounts.assign(plan.parts, ls11::ByteCounts{});
  std::vector<ls11::ByteCounts> unitTotals(plan.unitCount(), ls11::ByteCounts{});
  ParallelFor(unitTotals.size(), ThreadsFor(state.plainBytes, unitTotals.size(), threads_), [&](std::size_t u) {
    ls11::ByteCounter smaller;  // the members whose counts are not kept
    for (std::size_t j = plan.units[u]; j < plan.units[u + 1]; ++j) {
      const ls11::EncodePiece& piece = plan.pieces[j];
      const std::size_t k = piece.member;
      const std::int32_t slot = memberCounts[k];
      if (slot < 0) {
        PrefetchMember(members, k + 1);
        smaller.Add(members[k].Data);
        continue;
      }
      ls11::ByteCounts& counts = piece.counts >= 0 ? partCounts[static_cast<std::size_t>(piece.counts)]
                                                   : keptCounts[static_cast<std::size_t>(slot)];
      ls11::CountBytes(ByteSpan(members[k].Data).subspan(piece.begin, piece.end - piece.begin), counts);
      for (std::size_t v = 0; v < 256; ++v) unitTotals[u][v] += counts[v];
    }
    smaller.AddTo(unitTotals[u]);
  });
  for (const ls11::EncodePiece& piece : plan.pieces) {
    if (piece.counts < 0) continue;
    ls11::ByteCounts& counts = keptCounts[static_cast<std::size_t>(memberCounts[piece.member])];
    const ls11::ByteCounts& part = partCounts[static_cast<std::size_t>(piece.counts)];
    for (std::size_t v = 0; v < 256; ++v) counts[v] += part[v];
  }
  ls11::ByteCounts& total = state.totalCounts;
  total.fill(0);
  for (const ls11::ByteCounts& t : unitTotals)
    for (std::size_t v = 0; v < 256; ++v) total[v] += t[v];
  // The total is at most 2147483647 bytes, so no count overflows.
  for (std::size_t v = 0; v < 256; ++v) BinCnt[v].Count = static_cast<std::int32_t>(total[v]);
}

void clsLS11::Sub_SortBinCnt() {
  // Falling count; equal counts keep rising byte value, as an exchange sort
  // that swaps only on a strictly smaller count would leave them.
  Enter("Sub_SortBinCnt");
  std::stable_sort(BinCnt.begin(), BinCnt.end(),
                   [](const BinCntEntry& a, const BinCntEntry& b) { return a.Count > b.Count; });
}

void clsLS11::Sub_CreateHeaderDict(const MemberList& members, EncodeState& state) {
  Enter("Sub_CreateHeaderDict");
  Sub_InitBinCnt();
  state.plainBytes = Fnc_GetDecodeLS11Array(members);
  Sub_CountBin(members, state);
  Sub_SortBinCnt();
  for (std::size_t s = 0; s < 256; ++s) HeaderDict[s] = BinCnt[s].Value;
  BinCnt.clear();
  BinCnt.shrink_to_fit();
}

void clsLS11::Sub_InitHeaderPos(const MemberList& members) {
  Enter("Sub_InitHeaderPos");
  PosList.assign(members.size(), PosEntry{});
  for (std::size_t k = 0; k < members.size(); ++k)
    PosList[k].DecSize = static_cast<std::int32_t>(members[k].Data.size());
}

void clsLS11::Sub_CreateHeaderPos() {
  Enter("Sub_CreateHeaderPos");
  const char* const self = "Sub_CreateHeaderPos";
  const std::int64_t tableBytes = std::int64_t{12} * static_cast<std::int64_t>(PosList.size());
  if (tableBytes > kInt32Max) Raise(FailureKind::Overflow, self);
  const std::int64_t dataStart = kFixedSize + tableBytes;
  if (dataStart > kInt32Max) Raise(FailureKind::Overflow, self);
  // Offset holds each member's running total; walking down, entry k - 1
  // still holds its total when entry k is turned into an absolute offset.
  for (std::size_t k = PosList.size(); k-- > 0;) {
    const std::int64_t offset = k == 0 ? dataStart : std::int64_t{PosList[k - 1].Offset} + dataStart;
    if (offset > kInt32Max) Raise(FailureKind::Overflow, self);
    PosList[k].Offset = static_cast<std::int32_t>(offset);
  }
  HeaderPos.resize(static_cast<std::size_t>(tableBytes));
  for (std::size_t k = 0; k < PosList.size(); ++k) {
    std::uint8_t* entry = HeaderPos.data() + 12 * k;
    Fnc_CnvDwordArray(PosList[k].EncSize, entry);
    Fnc_CnvDwordArray(PosList[k].DecSize, entry + 4);
    Fnc_CnvDwordArray(PosList[k].Offset, entry + 8);
  }
}

ByteArray clsLS11::Fnc_CombineEncodeVal(const MemberList& members, const EncodeState& state) {
  // The streams are coded here, straight into their place in the archive.
  Enter("Fnc_CombineEncodeVal");
  const std::int64_t dataStart = kFixedSize + static_cast<std::int64_t>(HeaderPos.size());
  const std::int64_t dataBytes = PosList.empty() ? 0 : std::int64_t{PosList.back().Offset} - dataStart +
                                                           PosList.back().EncSize;
  const std::int64_t total = dataStart + dataBytes;
  if (total > kInt32Max) Raise(FailureKind::Overflow, "Fnc_CombineEncodeVal");

  ByteArray archive(static_cast<std::size_t>(total));
  std::uint8_t* p = archive.data();
  std::memcpy(p, HeaderString.data(), HeaderString.size());
  std::memcpy(p + kDictOffset, HeaderDict.data(), HeaderDict.size());
  std::memcpy(p + kTableOffset, HeaderPos.data(), HeaderPos.size());
  std::memset(p + kTableOffset + HeaderPos.size(), 0, 4);

  const ls11::StreamCoder& coder = *state.coder;
  const std::vector<ls11::EncodePiece>& pieces = state.plan.pieces;
  const std::vector<std::size_t>& units = state.plan.units;
  // Where piece j's stream bytes begin, near enough for asking for pages;
  // the end of its member's stream for j past the member's last piece.
  auto near = [&](std::size_t j, std::size_t member) -> std::uint8_t* {
    const PosEntry& e = PosList[member];
    if (j < pieces.size() && pieces[j].member == member) return p + e.Offset + pieces[j].startBits / 8;
    return p + e.Offset + e.EncSize;
  };
  // Each stream, and each part of one, goes to its own place and writes
  // nothing beyond it.
  ParallelFor(state.plan.unitCount(), ThreadsFor(total, state.plan.unitCount(), threads_), [&](std::size_t u) {
    const std::size_t last = units[u + 1] - 1;
    PopulateForWriting(near(units[u], pieces[units[u]].member), near(last + 1, pieces[last].member));
    for (std::size_t j = units[u]; j <= last; ++j) {
      const ls11::EncodePiece& piece = pieces[j];
      const std::size_t k = piece.member;
      // A large member with counts of its own gets the plan that suits them
      // (choosing one takes some microseconds); all its parts get the same.
      const std::int32_t slot = state.memberCounts[k];
      const ls11::StreamPlan plan = slot >= 0 && members[k].Data.size() >= kOwnPlanFrom
                                        ? coder.PlanFor(state.keptCounts[static_cast<std::size_t>(slot)])
                                        : state.commonPlan;
      PrefetchMember(members, k + 1);
      if (piece.counts < 0) {
        coder.Encode(members[k].Data, plan, p + PosList[k].Offset);
        continue;
      }
      // A part, from a byte boundary of its member's stream; the last one
      // ends the stream, flush included. An empty part is joined to the one
      // before it.
      if (piece.begin == piece.end) continue;
      const ByteSpan bytes = ByteSpan(members[k].Data).subspan(piece.begin, piece.end - piece.begin);
      std::uint8_t* out = p + PosList[k].Offset + piece.startBits / 8;
      if (piece.end == members[k].Data.size())
        coder.Encode(bytes, plan, out);
      else
        coder.EncodeAligned(bytes, plan, out);
    }
  });
  return archive;
}

ByteArray clsLS11::EncodeLS11(const MemberList& members) {
  Enter("EncodeLS11");
  return Guard([&] {
    EncodeState state(*this);
    Sub_CreateHeaderDict(members, state);
    Sub_InitHeaderPos(members);
    const ls11::CodeTable table = BuildCodeTable(EncWeyl, HeaderDict);
    const ls11::StreamCoder coder(table, state.plainBytes >= kPairsFrom);
    state.coder = &coder;
    state.commonPlan = coder.PlanFor(state.totalCounts);
    // Stored sizes, then running totals; the streams themselves are coded
    // into the archive by Fnc_CombineEncodeVal once their places are known.
    // The kept counts give their members' sizes at once; the other members
    // take a pass over their bytes, on threads when there are enough.
    std::vector<std::int64_t> sizes(members.size());
    std::int64_t unkeptBytes = 0;
    bool unkept = false;
    for (std::size_t k = 0; k < members.size(); ++k) {
      const std::int32_t slot = state.memberCounts[k];
      if (slot >= 0) {
        sizes[k] = ls11::CodedSize(state.keptCounts[static_cast<std::size_t>(slot)], table);
        continue;
      }
      unkept = true;
      unkeptBytes += static_cast<std::int64_t>(members[k].Data.size());
    }
    ls11::PlaceParts(
        state.plan, [&](std::size_t k) { return members[k].Data.data(); }, state.partCounts, table,
        coder.CodeBits().data());
    const ls11::EncodePlan& plan = state.plan;
    if (unkept) {
      ParallelFor(plan.unitCount(), ThreadsFor(unkeptBytes, plan.unitCount(), threads_), [&](std::size_t u) {
        for (std::size_t j = plan.units[u]; j < plan.units[u + 1]; ++j) {
          const std::size_t k = plan.pieces[j].member;
          if (state.memberCounts[k] >= 0) continue;
          PrefetchMember(members, k + 1);
          sizes[k] = coder.CodedSize(members[k].Data);
        }
      });
    }
    std::int64_t runningTotal = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
      Enter("Fnc_EncodeDictVal");
      Enter("Fnc_EncodeLS11");
      Enter("Sub_PutCode");
      if (sizes[k] > kInt32Max) Raise(FailureKind::Overflow, "Sub_PutCode");
      runningTotal += sizes[k];
      if (runningTotal > kInt32Max) Raise(FailureKind::Overflow, "Sub_PutCode");
      PosList[k].EncSize = static_cast<std::int32_t>(sizes[k]);
      PosList[k].Offset = static_cast<std::int32_t>(runningTotal);
    }
    Sub_CreateHeaderPos();
    return Fnc_CombineEncodeVal(members, state);
  });
}

}  // namespace zorvik
