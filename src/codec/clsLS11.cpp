#include "codec/clsLS11.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/endian.h"
#include "codec/engine/archive_writer.h"
#include "codec/engine/decode_schedule.h"
#include "codec/engine/format.h"
#include "codec/engine/literal_encoder.h"
#include "codec/engine/lz_archive.h"
#include "codec/engine/parallel.h"
#include "codec/engine/stream_coder.h"
#include "codec/engine/stream_decoder.h"
#include "codec/engine/stream_stats.h"

namespace zorvik {
namespace {

using ls11::kDictOffset;
using ls11::kEntryBytes;
using ls11::kMaxField;
using ls11::kTableOffset;
constexpr std::int64_t kFixedSize = ls11::kFixedBytes;

[[noreturn]] void Raise(FailureKind kind, const char* procName) { throw Failure(kind, procName); }

// Fnc_EncodeDictVal and EncWeyl folded into one table: plain byte -> code. A
// byte that the dictionary does not hold (one that repeats bytes) keeps the
// code of symbol 255; such bytes are refused before anything is coded.
ls11::CodeTable BuildCodeTable(const std::array<EncWeylEntry, 256>& encWeyl, const std::array<std::uint8_t, 256>& dict) {
  auto code = [&](std::size_t s) {
    const EncWeylEntry& e = encWeyl[s];
    const unsigned k = e.BitLen;
    const auto prefix = static_cast<std::uint32_t>(e.PrefixBits) >> (8 - k);
    const auto suffix = static_cast<std::uint32_t>(e.SuffixBits) >> (8 - k);
    return ls11::LiteralCode{(prefix << k) | suffix, 2 * k};
  };
  ls11::CodeTable table;
  table.fill(code(255));
  for (std::size_t s = 256; s-- > 0;) table[dict[s]] = code(s);  // downwards, so the first index of a byte wins
  return table;
}

std::vector<ByteSpan> SpansOf(const MemberList& members) {
  std::vector<ByteSpan> spans(members.size());
  for (std::size_t k = 0; k < members.size(); ++k) spans[k] = members[k].Data;
  return spans;
}

}  // namespace

// The state of one EncodeLS11 call: the members and the engine's work on them.
struct clsLS11::EncodeState {
  std::vector<ByteSpan> members;
  std::int64_t plainBytes = 0;  // the members' bytes in all
  std::unique_ptr<ls11::LiteralEncoder> encoder;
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
  HeaderString = ls11::kHeaderString;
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
  if (archive.size() < kTableOffset + kEntryBytes) Raise(FailureKind::IndexOutOfRange, self);
  // Entry 0's offset F fixes the table's size: F - 276 bytes from offset 272.
  const std::uint32_t first = LoadBigEndian32(archive.data() + kTableOffset + 8);
  if (first > std::uint32_t{1} << 31) Raise(FailureKind::Overflow, self);  // F - 1 is no 32-bit value
  if (first <= kFixedSize) Raise(FailureKind::IndexOutOfRange, self);      // a table of no bytes
  const std::size_t tableBytes = first - kFixedSize;
  if (kTableOffset + tableBytes > archive.size()) Raise(FailureKind::IndexOutOfRange, self);
  HeaderPos.assign(archive.begin() + kTableOffset, archive.begin() + static_cast<std::ptrdiff_t>(kTableOffset + tableBytes));

  // Each field is read in turn; a partial last entry fails at its first field
  // that reaches past the table, after the whole fields before it.
  PosList.clear();
  PosList.reserve(tableBytes / kEntryBytes + 1);
  auto field = [&](std::size_t at) -> std::int32_t {
    if (at + 4 > tableBytes) Raise(FailureKind::IndexOutOfRange, self);
    const std::uint32_t v = LoadBigEndian32(HeaderPos.data() + at);
    if (v > kMaxField) Raise(FailureKind::Overflow, self);
    return static_cast<std::int32_t>(v);
  };
  for (std::size_t i = 0; i < tableBytes; i += kEntryBytes) {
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
  // Fresh large members are written once from end to end: on huge pages.
  if (outs != nullptr) {
    for (std::size_t j = 0; j < count; ++j) {
      const auto size = static_cast<std::size_t>(std::max(members[j].decSize, 0));
      if (outs[j].capacity() != 0 || size < ByteArray::allocator_type::kHugeFrom) continue;
      outs[j].reserve(size);
      AdviseLargePages(outs[j]);
    }
  }
  // Fnc_DecodeLS11, then Fnc_DecodeDictVal: their failures carry their names.
  const ls11::ScheduleResult result = ls11::ScheduleDecode(members, *header.table_, outs, threads_, progress_);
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
//
// The bounds of every encoding, checked by Fnc_GetDecodeLS11Array before any
// work: at least one member, and the bytes to be coded adding up to at most
// 2147483647 (so that every position inside a member is a 32-bit value, and
// every byte count too). The archive's own size is checked once the stored
// sizes are known, before it is made: under the procedures that level 0
// names (Sub_PutCode for the running total, Sub_CreateHeaderPos for an
// offset, Fnc_CombineEncodeVal for the whole), under EncodeLS11Level or
// RebuildLS11 for the others.

void clsLS11::Sub_InitBinCnt() {
  Enter("Sub_InitBinCnt");
  BinCnt.assign(256, BinCntEntry{});
  for (std::size_t i = 0; i < 256; ++i) BinCnt[i].Value = static_cast<std::uint8_t>(i);
}

std::int64_t clsLS11::Fnc_GetDecodeLS11Array(std::span<const ByteSpan> members, std::size_t count) {
  // The members are counted in place rather than joined into one sequence;
  // what remains of this step is its checks. count: the members of the
  // archive, coded or not.
  Enter("Fnc_GetDecodeLS11Array");
  if (count == 0) Raise(FailureKind::IndexOutOfRange, "Fnc_GetDecodeLS11Array");
  std::int64_t total = 0;
  for (const ByteSpan m : members) total += static_cast<std::int64_t>(m.size());
  if (total > kMaxField) Raise(FailureKind::Overflow, "Fnc_GetDecodeLS11Array");
  return total;
}

void clsLS11::Sub_CountBin(EncodeState& state) {
  Enter("Sub_CountBin");
  state.encoder = std::make_unique<ls11::LiteralEncoder>(
      state.members, state.plainBytes, threads_, ls11::CountMemory{keptCountsMemory_, partCountsMemory_}, progress_);
  const ls11::ByteCounts& total = state.encoder->Count();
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

void clsLS11::Sub_CreateHeaderDict(EncodeState& state) {
  Enter("Sub_CreateHeaderDict");
  Sub_InitBinCnt();
  state.plainBytes = Fnc_GetDecodeLS11Array(state.members, state.members.size());
  Sub_CountBin(state);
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
  const std::int64_t tableBytes = std::int64_t{kEntryBytes} * static_cast<std::int64_t>(PosList.size());
  if (tableBytes > kMaxField) Raise(FailureKind::Overflow, self);
  const std::int64_t dataStart = ls11::DataStart(PosList.size());
  if (dataStart > kMaxField) Raise(FailureKind::Overflow, self);
  // Offset holds each member's running total; walking down, entry k - 1
  // still holds its total when entry k is turned into an absolute offset.
  for (std::size_t k = PosList.size(); k-- > 0;) {
    const std::int64_t offset = k == 0 ? dataStart : std::int64_t{PosList[k - 1].Offset} + dataStart;
    if (offset > kMaxField) Raise(FailureKind::Overflow, self);
    PosList[k].Offset = static_cast<std::int32_t>(offset);
  }
  HeaderPos.resize(static_cast<std::size_t>(tableBytes));
  for (std::size_t k = 0; k < PosList.size(); ++k) {
    std::uint8_t* entry = HeaderPos.data() + kEntryBytes * k;
    Fnc_CnvDwordArray(PosList[k].EncSize, entry + ls11::kEncSizeAt);
    Fnc_CnvDwordArray(PosList[k].DecSize, entry + ls11::kDecSizeAt);
    Fnc_CnvDwordArray(PosList[k].Offset, entry + ls11::kOffsetAt);
  }
}

void clsLS11::Fnc_CnvDwordArray(std::int32_t value, std::uint8_t* out) {
  // A non-negative 32-bit value, most significant byte first.
  StoreBigEndian32(out, static_cast<std::uint32_t>(value));
}

ByteArray clsLS11::Fnc_CombineEncodeVal(EncodeState& state) {
  // The streams are coded here, straight into their place in the archive.
  Enter("Fnc_CombineEncodeVal");
  std::vector<ls11::ArchiveEntry> entries(PosList.size());
  for (std::size_t k = 0; k < PosList.size(); ++k) entries[k] = {PosList[k].EncSize, PosList[k].DecSize};
  return ls11::WriteArchive(HeaderDict, entries, *state.encoder, threads_, "Fnc_CombineEncodeVal", HeaderString);
}

ByteArray clsLS11::EncodeLS11(const MemberList& members) {
  Enter("EncodeLS11");
  return Guard([&] {
    EncodeState state;
    state.members = SpansOf(members);
    Sub_CreateHeaderDict(state);
    Sub_InitHeaderPos(members);
    // Stored sizes, then running totals; the streams themselves are coded
    // into the archive by Fnc_CombineEncodeVal once their places are known.
    const std::vector<std::int64_t>& sizes = state.encoder->Sizes(BuildCodeTable(EncWeyl, HeaderDict));
    std::int64_t runningTotal = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
      Enter("Fnc_EncodeDictVal");
      Enter("Fnc_EncodeLS11");
      Enter("Sub_PutCode");
      if (sizes[k] > kMaxField) Raise(FailureKind::Overflow, "Sub_PutCode");
      runningTotal += sizes[k];
      if (runningTotal > kMaxField) Raise(FailureKind::Overflow, "Sub_PutCode");
      PosList[k].EncSize = static_cast<std::int32_t>(sizes[k]);
      PosList[k].Offset = static_cast<std::int32_t>(runningTotal);
    }
    Sub_CreateHeaderPos();
    return Fnc_CombineEncodeVal(state);
  });
}

namespace {

void CheckLevel(const char* entry, int level) {
  if (level < 0 || level > lz::kMaxLevel)
    throw std::invalid_argument(std::string(entry) + ": level " + std::to_string(level) + " is not one of 0 to 9");
}

}  // namespace

ByteArray clsLS11::EncodeLS11Level(const MemberList& members, int level) {
  CheckLevel("EncodeLS11Level", level);
  if (level == 0) return EncodeLS11(members);
  Enter("EncodeLS11Level");
  return Guard([&] {
    const std::vector<ByteSpan> spans = SpansOf(members);
    Fnc_GetDecodeLS11Array(spans, spans.size());
    Enter("EncodeLS11Level");
    const std::optional<lz::Encoded> encoded = lz::EncodeStreams(spans, level, nullptr, threads_, progress_, limits_);
    return ls11::WriteArchive(encoded->ranking.dict, encoded->entries, *encoded->streams, threads_,
                              "EncodeLS11Level");
  });
}

// ---- Rebuilding on a base archive --------------------------------------------

ByteArray clsLS11::RebuildLS11(ByteSpan base, const ArchiveHeader& header, std::span<const RebuildMember> members,
                               int level) {
  CheckLevel("RebuildLS11", level);
  for (const RebuildMember& m : members)
    if (m.keep >= static_cast<std::int64_t>(header.size()))
      throw std::out_of_range("RebuildLS11: a kept member beyond the base's entry table");
  Enter("RebuildLS11");
  return Guard([&] {
    const char* const self = "RebuildLS11";
    // The base's dictionary and header string, as they are.
    if (base.size() < kTableOffset) Raise(FailureKind::IndexOutOfRange, self);
    ls11::Dictionary dict;
    ls11::HeaderString headerString;
    std::memcpy(headerString.data(), base.data(), headerString.size());
    std::memcpy(dict.data(), base.data() + kDictOffset, dict.size());

    const std::size_t n = members.size();
    std::vector<ls11::ArchiveEntry> entries(n);
    std::vector<ByteSpan> kept(n), coded;
    std::vector<std::size_t> codedMembers;
    for (std::size_t k = 0; k < n; ++k) {
      const RebuildMember& m = members[k];
      if (m.keep < 0) {
        codedMembers.push_back(k);
        coded.push_back(m.bytes);
        continue;
      }
      const PosEntry& e = header[static_cast<std::size_t>(m.keep)];
      if (std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) > base.size()) Raise(FailureKind::IndexOutOfRange, self);
      kept[k] = base.subspan(static_cast<std::size_t>(e.Offset), static_cast<std::size_t>(e.EncSize));
      entries[k] = {e.EncSize, e.DecSize};
    }
    const std::int64_t plainBytes = Fnc_GetDecodeLS11Array(coded, n);

    // The coded members, with the base's dictionary as it stands: a byte
    // that it does not hold has no symbol.
    Enter("Fnc_EncodeDictVal");
    std::unique_ptr<ls11::LiteralEncoder> literal;
    std::optional<lz::Encoded> lzStreams;
    ls11::StreamSource* codedSource = nullptr;
    const lz::Ranking ranking = lz::FixedRanking(dict);
    if (level == 0) {
      literal = std::make_unique<ls11::LiteralEncoder>(
          coded, plainBytes, threads_, ls11::CountMemory{keptCountsMemory_, partCountsMemory_}, progress_);
      const ls11::ByteCounts& counts = literal->Count();
      for (std::size_t b = 0; b < 256; ++b)
        if (counts[b] != 0 && !ranking.present[b]) Raise(FailureKind::Conversion, "Fnc_EncodeDictVal");
      const std::vector<std::int64_t>& sizes = literal->Sizes(BuildCodeTable(EncWeyl, dict));
      for (std::size_t j = 0; j < coded.size(); ++j)
        entries[codedMembers[j]] = {sizes[j], static_cast<std::int64_t>(coded[j].size())};
      codedSource = literal.get();
    } else {
      lzStreams = lz::EncodeStreams(coded, level, &ranking, threads_, progress_, limits_);
      if (!lzStreams) Raise(FailureKind::Conversion, "Fnc_EncodeDictVal");
      for (std::size_t j = 0; j < coded.size(); ++j) entries[codedMembers[j]] = lzStreams->entries[j];
      codedSource = lzStreams->streams.get();
    }
    Enter(self);
    ls11::KeptAndCoded streams(std::move(kept), std::move(codedMembers), coded.empty() ? nullptr : codedSource);
    return ls11::WriteArchive(dict, entries, streams, threads_, self, headerString);
  });
}

std::vector<StreamStats> clsLS11::StreamStatsLS11(ByteSpan archive, const ArchiveHeader& header, std::size_t first,
                                                  std::size_t count) const {
  std::vector<StreamStats> stats(count);
  std::int64_t work = 0;
  for (std::size_t j = 0; j < count; ++j) work += header[first + j].EncSize;
  ParallelFor(count, ThreadsFor(work, count, threads_), [&](std::size_t j) {
    const PosEntry& e = header[first + j];
    ByteSpan stream;
    if (e.Offset >= 0 && e.EncSize >= 0 && std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) <= archive.size())
      stream = archive.subspan(std::size_t(e.Offset), std::size_t(e.EncSize));
    stats[j] = ls11::WalkStreamStats(stream, e.DecSize);
  });
  return stats;
}

bool clsLS11::HasOrdinaryLayout(ByteSpan base, const ArchiveHeader& header) {
  std::int64_t at = ls11::DataStart(header.size());
  if (at > static_cast<std::int64_t>(base.size())) return false;
  if (LoadBigEndian32(base.data() + at - ls11::kTableEndBytes) != 0) return false;
  for (const PosEntry& e : header) {
    if (e.Offset != at) return false;
    at += e.EncSize;
  }
  return at == static_cast<std::int64_t>(base.size());
}

namespace {

// A quick hash of a member's bytes, to pass over most members of the same
// size without comparing them.
std::uint64_t HashBytes(ByteSpan bytes) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h[2] = {bytes.size(), 0x243F6A8885A308D3ull};
  const std::uint8_t* p = bytes.data();
  std::size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    std::uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    h[0] = std::rotl((h[0] ^ a) * kMul, 29);
    h[1] = std::rotl((h[1] ^ b) * kMul, 31);
  }
  for (; i < bytes.size(); ++i) h[0] = (h[0] ^ p[i]) * kMul;
  return (h[0] ^ std::rotl(h[1], 17)) * kMul;
}

// A decoding failure of one member, carried to the caller through
// ParallelFor, which keeps the first in table order.
struct MemberFault {
  std::size_t member;
  ls11::Fault fault;
};

// Decoding buffers handed to the tasks, one per task running at a time.
class BufferPool {
 public:
  ByteArray Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return {};
    ByteArray b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void Give(ByteArray b) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(b));
  }

 private:
  std::mutex mutex_;
  std::vector<ByteArray> free_;
};

}  // namespace

std::vector<std::int64_t> clsLS11::MatchBaseMembers(ByteSpan base, const ArchiveHeader& header,
                                                    const MemberList& members) {
  return Guard([&] {
    // The members by size and hash: only those of a base member's decoded
    // size are hashed, and only those of its hash compared byte by byte.
    const std::vector<PosEntry>& entries = header.entries();
    std::unordered_map<std::int64_t, std::vector<std::size_t>> bySize;
    for (const PosEntry& e : entries) bySize.try_emplace(e.DecSize);
    std::vector<std::size_t> hashed;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto it = bySize.find(static_cast<std::int64_t>(members[i].Data.size()));
      if (it == bySize.end()) continue;
      it->second.push_back(i);
      hashed.push_back(i);
    }
    std::vector<std::uint64_t> hashes(members.size());
    std::int64_t hashBytes = 0;
    for (const std::size_t i : hashed) hashBytes += static_cast<std::int64_t>(members[i].Data.size());
    ParallelFor(hashed.size(), ThreadsFor(hashBytes, hashed.size(), threads_),
                [&](std::size_t j) { hashes[hashed[j]] = HashBytes(members[hashed[j]].Data); });

    // Every base member decoded (or, when no member has its size, checked)
    // as CheckMembers would, the first failure in table order raised as it
    // raises it.
    std::vector<std::atomic<std::int64_t>> found(members.size());
    for (auto& f : found) f.store(-1, std::memory_order_relaxed);
    std::int64_t work = 0;
    for (const PosEntry& e : entries) work += std::int64_t{e.EncSize} + e.DecSize;
    BufferPool buffers;
    std::atomic<std::int32_t> lastCount{0};
    const ls11::DecodeTable& table = *header.table_;
    try {
      ParallelFor(entries.size(), ThreadsFor(work, entries.size(), threads_), [&](std::size_t b) {
        const PosEntry& e = entries[b];
        ls11::StreamJob job{{}, e.DecSize, nullptr};
        if (e.EncSize > 0) {
          if (std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) > base.size())
            throw MemberFault{b, {b == 0 ? "Sub_SetHeaderPos" : "Fnc_DecodeDictVal", FailureKind::IndexOutOfRange}};
          job.stream = base.subspan(std::size_t(e.Offset), std::size_t(e.EncSize));
        }
        const std::vector<std::size_t>& candidates = bySize.find(e.DecSize)->second;
        ByteArray out;
        if (!candidates.empty()) {
          out = buffers.Take();
          const std::size_t had = out.capacity();
          out.resize(static_cast<std::size_t>(e.DecSize));
          if (out.capacity() != had) AdviseLargePages(out);
          job.out = out.data();
        }
        ls11::LaneResult lane;
        ls11::DecodeLanes({&job, 1}, table, &lane);
        if (lane.fault) throw MemberFault{b, lane.fault};
        if (b + 1 == entries.size()) lastCount.store(lane.count, std::memory_order_relaxed);
        if (candidates.empty()) return;
        const std::uint64_t hash = HashBytes(out);
        for (const std::size_t i : candidates) {
          if (hashes[i] != hash ||
              (!out.empty() && std::memcmp(out.data(), members[i].Data.data(), out.size()) != 0))
            continue;
          // The base member at the member's own place wins, then the first
          // equal one in table order.
          const auto rank = [i](std::int64_t at) { return at == static_cast<std::int64_t>(i) ? -1 : at; };
          std::int64_t seen = found[i].load(std::memory_order_relaxed);
          while ((seen < 0 || rank(seen) > rank(static_cast<std::int64_t>(b))) &&
                 !found[i].compare_exchange_weak(seen, static_cast<std::int64_t>(b), std::memory_order_relaxed)) {
          }
        }
        buffers.Give(std::move(out));
      });
    } catch (const MemberFault& f) {
      failedMember_ = f.member;
      ls11::Raise(f.fault);
    }
    if (!entries.empty()) {
      OutCnt = lastCount.load(std::memory_order_relaxed);
      Enter("Fnc_DecodeDictVal");
    }
    std::vector<std::int64_t> result(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) result[i] = found[i].load(std::memory_order_relaxed);
    return result;
  });
}

}  // namespace zorvik
