/*
 * Reads, checks, writes and rebuilds LS11 archives. Reading turns the dictionary and the entry
 * table into an ArchiveHeader; decoding then cuts the streams out by its entries and hands them to
 * a threaded schedule. Writing at level 0 ranks the bytes by count into a dictionary, sizes every
 * stream, fixes the offsets and codes into place. A rebuild runs PlanRebuild, CodeOnBase and
 * RebuildHead in that order, each relying on the entries filled before it. HeaderDict, PosList and
 * ProcName are shared by the calls without a lock, so calls on one object must not overlap.
 */
#include "codec/clsLS11.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/endian.h"
#include "codec/engine/archive_writer.h"
#include "codec/engine/base_match.h"
#include "codec/engine/coded_members.h"
#include "codec/engine/decode_schedule.h"
#include "codec/engine/literal_encoder.h"
#include "codec/engine/lz_parse.h"
#include "codec/engine/parallel.h"
#include "codec/engine/stream_coder.h"
#include "codec/engine/stream_decoder.h"
#include "codec/layout.h"
#include "codec/engine/stream_stats.h"

namespace zorvik {
namespace {

using ls11::kDictOffset;
using ls11::kEntryBytes;
using ls11::kMaxField;
using ls11::kTableOffset;
constexpr std::int64_t kFixedSize = ls11::kFixedBytes;

// Gives a failure the name of the procedure it is reported under; Guard later copies that name
// into ProcName.
[[noreturn]] void Raise(FailureKind kind, const char* procName, FailureCause cause) {
  throw Failure(kind, procName, cause);
}

// Fnc_EncodeDictVal and EncWeyl folded into one table: plain byte -> code. A
// byte that the dictionary does not hold (one that repeats bytes) keeps the
// code of symbol 255; such bytes are refused before anything is coded.
ls11::CodeTable BuildCodeTable(const std::array<EncWeylEntry, 256>& encWeyl, const std::array<std::uint8_t, 256>& dict) {
  // PrefixBits and SuffixBits sit at the top of a byte, so both are shifted down to k bits and
  // joined. Symbol 5 has k = 2, prefix 128 and suffix 192; shifted by 6 they are 2 and 3, which
  // gives the 4-bit code 1011.
  auto code = [&](std::size_t s) {
    const EncWeylEntry& e = encWeyl[s];
    const unsigned k = e.BitLen;
    const auto prefix = static_cast<std::uint32_t>(e.PrefixBits) >> (8 - k);
    const auto suffix = static_cast<std::uint32_t>(e.SuffixBits) >> (8 - k);
    return ls11::LiteralCode{(prefix << k) | suffix, 2 * k};
  };
  ls11::CodeTable table;
  table.fill(code(255));
  // The first index is also the best one, as a lower symbol's code is no longer than a higher
  // one's.
  for (std::size_t s = 256; s-- > 0;) table[dict[s]] = code(s);  // downwards, so the first index of a byte wins
  return table;
}

// Views, not copies: the members must stay alive and unchanged while the spans are in use.
std::vector<ByteSpan> SpansOf(const MemberList& members) {
  std::vector<ByteSpan> spans(members.size());
  for (std::size_t k = 0; k < members.size(); ++k) spans[k] = members[k].Data;
  return spans;
}

// The streams of members first to first + count - 1, cut out of the
// archive. The procedure entered last when one reaches past the end of the
// file is the table reader for member 0 and the symbol mapping of the
// member before for every later one.
std::vector<ls11::MemberStream> CutStreams(ByteSpan archive, const std::vector<PosEntry>& entries, std::size_t first,
                                           std::size_t count) {
  // Written as a subtraction because first + count could wrap around. With 10 entries and first 4,
  // a count of 7 is refused, being more than the 6 left.
  if (first > entries.size() || count > entries.size() - first)
    throw std::out_of_range("members beyond the archive's entry table");
  std::vector<ls11::MemberStream> members(count);
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t i = first + j;
    members[j].decSize = entries[i].DecSize;
    // A stream that leaves the file is noted on its member instead of thrown, so one bad entry
    // does not keep the list from being built; the schedule receives the fault along with the good
    // streams.
    if (const std::optional<ByteSpan> stream = StreamOf(archive, entries[i]))
      members[j].stream = *stream;
    else
      members[j].cut = {i == 0 ? "Sub_SetHeaderPos" : "Fnc_DecodeDictVal", FailureKind::IndexOutOfRange,
                        FailureCause::StreamPastEnd};
  }
  return members;
}

}  // namespace

// The state of one EncodeLS11 call: the members and the engine's work on them.
struct clsLS11::EncodeState {
  // Views into the caller's MemberList, valid for the length of the call.
  std::vector<ByteSpan> members;
  std::int64_t plainBytes = 0;  // the members' bytes in all
  // Made by Sub_CountBin, then asked for the sizes and at last for the streams, so it has to live
  // through all three steps.
  std::unique_ptr<ls11::LiteralEncoder> encoder;
};

// ---- Creation ----------------------------------------------------------------

clsLS11::clsLS11() : threads_(HardwareThreads()), countMemory_(std::make_unique<ls11::CountMemory>()) {
  Enter("Class_Initialize");
  Sub_SetHeaderString();
  // Has to run before Sub_InitEncWeyl, which reads WeylVal.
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
  // Gives 0, 2, 6, 14 and so on, the first symbol of each group k. The shift is done in 64 bits
  // because 2 to the 31st does not fit in 32 signed ones, although the result, 2147483646, does.
  for (int k = 1; k <= 31; ++k) WeylVal[k] = static_cast<std::int32_t>((std::int64_t{1} << k) - 2);
}

void clsLS11::Sub_InitEncWeyl() {
  Enter("Sub_InitEncWeyl");
  for (unsigned s = 0; s < 256; ++s) {
    // Group k holds the 2^k symbols from WeylVal[k] on, so s + 2 lies between 2^k and 2^(k+1) - 1.
    // Symbol 5 gives 7 and k = 2; symbol 255 gives 257 and k = 8, the largest, so the shifts by 8
    // - k below do not go negative.
    const unsigned k = static_cast<unsigned>(std::bit_width(s + 2)) - 1;  // floor(log2(s + 2))
    EncWeylEntry& e = EncWeyl[s];
    e.BitLen = static_cast<std::uint8_t>(k);
    // The prefix is the group's first symbol, k - 1 ones and a zero, which tells a reader where it
    // ends and how many suffix bits follow. The suffix is the place in the group: 5 - 2 = 3 for
    // symbol 5. Both are moved to the top of a byte.
    e.PrefixBits = (WeylVal[k] << (8 - k)) & 0xFF;
    e.SuffixBits = ((static_cast<std::int32_t>(s) - WeylVal[k]) << (8 - k)) & 0xFF;
  }
}

std::int32_t clsLS11::weylVal(int k) const {
  if (k < 1 || k > 31) throw std::out_of_range("WeylVal has indices 1 to 31");
  return WeylVal[static_cast<std::size_t>(k)];
}

// Runs the body of a public call and tidies up after a failure: OutData is emptied, and ProcName
// takes the name that the failure carries. A failed allocation becomes a Failure of kind
// OutOfMemory under the current ProcName. Other exceptions, such as the std::out_of_range of
// CutStreams, pass through untouched.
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
  // The dictionary lies wholly before the table, so a file that reaches the table's start holds
  // all of it.
  if (archive.size() < kTableOffset) Raise(FailureKind::IndexOutOfRange, "Sub_SetHeaderDict", FailureCause::FileTooShort);
  std::memcpy(HeaderDict.data(), archive.data() + kDictOffset, HeaderDict.size());
}

void clsLS11::Sub_SetHeaderPos(ByteSpan archive) {
  Enter("Sub_SetHeaderPos");
  const char* const self = "Sub_SetHeaderPos";
  if (archive.size() < ls11::kSmallestArchive) Raise(FailureKind::IndexOutOfRange, self, FailureCause::FileTooShort);
  // Entry 0's offset F fixes the table's size: F - 276 bytes from offset 272.
  const std::uint32_t first = LoadBigEndian32(archive.data() + kTableOffset + ls11::kOffsetAt);
  // Exactly 2147483648 still passes, as F - 1 then just fits; the comparison with the file's size
  // comes after.
  if (first > std::uint32_t{1} << 31)  // F - 1 is no 32-bit value
    Raise(FailureKind::Overflow, self, FailureCause::FieldTooLarge);
  // Tested before the subtraction below, which would otherwise wrap or give an empty table. F =
  // 300 leaves 24 bytes.
  if (first <= kFixedSize) Raise(FailureKind::IndexOutOfRange, self, FailureCause::TableNotWhole);  // no bytes
  const std::size_t tableBytes = first - kFixedSize;
  // The table must lie wholly inside the file before it is copied out.
  if (kTableOffset + tableBytes > archive.size())
    Raise(FailureKind::IndexOutOfRange, self, FailureCause::TablePastEnd);
  HeaderPos.assign(archive.begin() + kTableOffset, archive.begin() + static_cast<std::ptrdiff_t>(kTableOffset + tableBytes));

  // Each field is read in turn; a partial last entry fails at its first field
  // that reaches past the table, after the whole fields before it.
  PosList.clear();
  PosList.reserve(tableBytes / kEntryBytes + 1);
  auto field = [&](std::size_t at) -> std::int32_t {
    if (at + 4 > tableBytes) Raise(FailureKind::IndexOutOfRange, self, FailureCause::TableNotWhole);
    const std::uint32_t v = LoadBigEndian32(HeaderPos.data() + at);
    // Keeps each field within a non-negative 32-bit value, so the cast below cannot change it and
    // later code can take sizes and offsets as not negative.
    if (v > kMaxField) Raise(FailureKind::Overflow, self, FailureCause::FieldTooLarge);
    return static_cast<std::int32_t>(v);
  };
  for (std::size_t i = 0; i < tableBytes; i += kEntryBytes) {
    PosEntry e;
    e.EncSize = field(i + ls11::kEncSizeAt);
    e.DecSize = field(i + ls11::kDecSizeAt);
    e.Offset = field(i + ls11::kOffsetAt);
    PosList.push_back(e);
  }
}

// The dictionary is read before the table, so a file too short for both fails under
// Sub_SetHeaderDict. The decode table goes into the header, and decoding takes it from there
// rather than from HeaderDict.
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

// Zero asks for as many threads as the hardware offers.
void clsLS11::SetThreadCount(unsigned threads) { threads_ = threads == 0 ? HardwareThreads() : threads; }

// The one path behind decoding and checking: with outs null the streams are decoded for their
// faults alone and no member is handed back. Otherwise outs must have room for count arrays.
void clsLS11::DecodeEntries(ByteSpan archive, const ArchiveHeader& header, std::size_t first, std::size_t count,
                            ByteArray* outs) {
  const std::vector<ls11::MemberStream> members = CutStreams(archive, header.entries(), first, count);
  // Fresh large members are written once from end to end: on huge pages.
  if (outs != nullptr) {
    for (std::size_t j = 0; j < count; ++j) {
      // A negative size from a header counts as 0 here, as the cast would make it enormous.
      const auto size = static_cast<std::size_t>(std::max(members[j].decSize, 0));
      // An array that already has memory is left with it, and a small one gains nothing from large
      // pages.
      if (outs[j].capacity() != 0 || size < ByteArray::allocator_type::kHugeFrom) continue;
      outs[j].reserve(size);
      AdviseLargePages(outs[j]);
    }
  }
  EndDecode(ls11::ScheduleDecode(members, *header.table_, outs, threads_, progress_), first, count);
}

void clsLS11::EndDecode(const ls11::ScheduleResult& result, std::size_t first, std::size_t count) {
  // Fnc_DecodeLS11, then Fnc_DecodeDictVal: their failures carry their names.
  if (result.failed != ls11::ScheduleResult::kNone) {
    // The schedule counts from the start of the range: with first 10, a failure at 3 is member 13
    // of the archive. Stored before the raise, so that it can be read once the exception is
    // caught.
    failedMember_ = first + result.failed;
    ls11::Raise(result.fault);
  }
  // An empty range decoded nothing, so OutCnt keeps its earlier value.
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

// The length of outs sets how many members are decoded; outs[0] receives member first.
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
    // Added up in 64 bits, since each size may come close to 2 GB and there can be many of them.
    for (const PosEntry& e : PosList) decodedBytes += static_cast<std::uint64_t>(e.DecSize);
    // Comes before any output is allocated: a small file whose table claims huge sizes is refused
    // as out of memory without the memory being asked for.
    if (decodedBytes > DecodeBudget) throw Failure(FailureKind::OutOfMemory, ProcName);
    MemberList members(PosList.size());
    std::vector<ByteArray> outs(PosList.size());
    DecodeEntries(archive, header, 0, PosList.size(), outs.data());
    // Moved, so the decoded bytes are not held twice.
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
  // Puts each byte value at its own index with a count of 0. Sub_CountBin fills the counts by
  // index, so this has to come before it, and the sort after both.
  Enter("Sub_InitBinCnt");
  BinCnt.assign(256, BinCntEntry{});
  for (std::size_t i = 0; i < 256; ++i) BinCnt[i].Value = static_cast<std::uint8_t>(i);
}

std::int64_t clsLS11::Fnc_GetDecodeLS11Array(std::span<const ByteSpan> members, std::size_t count) {
  // The members are counted in place rather than joined into one sequence;
  // what remains of this step is its checks. count: the members of the
  // archive, coded or not.
  Enter("Fnc_GetDecodeLS11Array");
  if (count == 0) Raise(FailureKind::IndexOutOfRange, "Fnc_GetDecodeLS11Array", FailureCause::NoMembers);
  std::int64_t total = 0;
  // Summed in 64 bits, so the sum itself cannot overflow before it is compared; exactly 2147483647
  // bytes still pass.
  for (const ByteSpan m : members) total += static_cast<std::int64_t>(m.size());
  if (total > kMaxField) Raise(FailureKind::Overflow, "Fnc_GetDecodeLS11Array", FailureCause::TooLarge);
  return total;
}

void clsLS11::Sub_CountBin(EncodeState& state) {
  Enter("Sub_CountBin");
  state.encoder = std::make_unique<ls11::LiteralEncoder>(
      state.members, state.plainBytes, threads_, *countMemory_, progress_);
  const ls11::ByteCounts& total = state.encoder->Count();
  // The total is at most 2147483647 bytes, so no count overflows.
  for (std::size_t v = 0; v < 256; ++v) BinCnt[v].Count = static_cast<std::int32_t>(total[v]);
}

void clsLS11::Sub_SortBinCnt() {
  // Falling count; equal counts keep rising byte value, as an exchange sort
  // that swaps only on a strictly smaller count would leave them.
  Enter("Sub_SortBinCnt");
  // Stability is what settles ties: with A 3 times, B 5 times and C 3 times, the order is B, A, C.
  // The same counts therefore give the same dictionary on every run.
  std::stable_sort(BinCnt.begin(), BinCnt.end(),
                   [](const BinCntEntry& a, const BinCntEntry& b) { return a.Count > b.Count; });
}

void clsLS11::Sub_CreateHeaderDict(EncodeState& state) {
  Enter("Sub_CreateHeaderDict");
  Sub_InitBinCnt();
  state.plainBytes = Fnc_GetDecodeLS11Array(state.members, state.members.size());
  Sub_CountBin(state);
  Sub_SortBinCnt();
  // A byte's rank becomes its symbol: the most frequent one gets symbol 0 and a 2-bit code, the
  // rarest symbol 255 and 16 bits.
  for (std::size_t s = 0; s < 256; ++s) HeaderDict[s] = BinCnt[s].Value;
  // The counts have done their work; clearing alone would keep their memory.
  BinCnt.clear();
  BinCnt.shrink_to_fit();
}

void clsLS11::Sub_InitHeaderPos(const MemberList& members) {
  Enter("Sub_InitHeaderPos");
  PosList.assign(members.size(), PosEntry{});
  // The cast relies on Fnc_GetDecodeLS11Array having bounded the total first, which EncodeLS11
  // sees to by making the dictionary before this.
  for (std::size_t k = 0; k < members.size(); ++k)
    PosList[k].DecSize = static_cast<std::int32_t>(members[k].Data.size());
}

void clsLS11::Sub_CreateHeaderPos() {
  Enter("Sub_CreateHeaderPos");
  const char* const self = "Sub_CreateHeaderPos";
  // Worked out in 64 bits, as the product of a large member count could pass the 32-bit limit that
  // it is tested against.
  const std::int64_t tableBytes = std::int64_t{kEntryBytes} * static_cast<std::int64_t>(PosList.size());
  if (tableBytes > kMaxField) Raise(FailureKind::Overflow, self, FailureCause::TooLarge);
  const std::int64_t dataStart = ls11::DataStart(PosList.size());
  if (dataStart > kMaxField) Raise(FailureKind::Overflow, self, FailureCause::TooLarge);
  // Offset holds each member's running total; walking down, entry k - 1
  // still holds its total when entry k is turned into an absolute offset.
  for (std::size_t k = PosList.size(); k-- > 0;) {
    // A stream starts where those before it end. With sizes 10, 20 and 5 the totals are 10, 30 and
    // 35; if the data starts at 312, the offsets become 312, 322 and 342. The last total enters no
    // offset.
    const std::int64_t offset = k == 0 ? dataStart : std::int64_t{PosList[k - 1].Offset} + dataStart;
    if (offset > kMaxField) Raise(FailureKind::Overflow, self, FailureCause::TooLarge);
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
  // The writer is handed sizes and no offsets, so the places of the streams follow from the sizes
  // and the member order.
  for (std::size_t k = 0; k < PosList.size(); ++k) entries[k] = {PosList[k].EncSize, PosList[k].DecSize};
  return ls11::WriteArchive(HeaderDict, entries, *state.encoder, threads_, "Fnc_CombineEncodeVal", HeaderString);
}

// Codes with literals only, in two passes: the first finds every stream's size, the second writes
// the streams once the table and the offsets are fixed. That way an archive that would be too
// large is refused before its memory is taken.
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
    // The three names are entered for each member so that a failure here is reported under the
    // procedure whose step this is.
    for (std::size_t k = 0; k < members.size(); ++k) {
      Enter("Fnc_EncodeDictVal");
      Enter("Fnc_EncodeLS11");
      Enter("Sub_PutCode");
      // The single size and then the sum are held to the limit, so both casts below keep their
      // values.
      if (sizes[k] > kMaxField) Raise(FailureKind::Overflow, "Sub_PutCode", FailureCause::TooLarge);
      runningTotal += sizes[k];
      if (runningTotal > kMaxField) Raise(FailureKind::Overflow, "Sub_PutCode", FailureCause::TooLarge);
      PosList[k].EncSize = static_cast<std::int32_t>(sizes[k]);
      // A running total for now, this member included; Sub_CreateHeaderPos turns it into an offset
      // and so has to come after the loop.
      PosList[k].Offset = static_cast<std::int32_t>(runningTotal);
    }
    Sub_CreateHeaderPos();
    return Fnc_CombineEncodeVal(state);
  });
}

namespace {

// Called ahead of Guard, so a wrong level reaches the caller as std::invalid_argument and not as a
// Failure.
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
    const std::int64_t plainBytes = Fnc_GetDecodeLS11Array(spans, spans.size());
    // Entered again because the bounds check has entered its own name, under which a lack of
    // memory during the coding would otherwise be reported.
    Enter("EncodeLS11Level");
    // The null pointer means that no dictionary is imposed, in contrast to CodeOnBase; the one
    // that goes into the archive comes back in coded.dict.
    const ls11::CodedMembers coded =
        ls11::CodeMembers(spans, plainBytes, level, nullptr, threads_, *countMemory_, progress_, limits_);
    return ls11::WriteArchive(coded.dict, coded.entries, *coded.streams, threads_, "EncodeLS11Level");
  });
}

// ---- Rebuilding on a base archive --------------------------------------------

ByteArray clsLS11::RebuildLS11(ByteSpan base, const ArchiveHeader& header, std::span<const RebuildMember> members,
                               int level) {
  CheckLevel("RebuildLS11", level);
  // Kept indices are tested before any work, outside Guard. A negative one passes, as it marks a
  // member to be coded.
  for (const RebuildMember& m : members)
    if (m.keep >= static_cast<std::int64_t>(header.size()))
      throw std::out_of_range("RebuildLS11: a kept member beyond the base's entry table");
  Enter("RebuildLS11");
  return Guard([&] {
    std::vector<std::int64_t> keep(members.size()), codedSizes;
    std::vector<ByteSpan> coded;
    std::vector<std::size_t> codedMembers;
    for (std::size_t k = 0; k < members.size(); ++k) {
      // Any negative value becomes -1. The three lists of coded members grow together: with
      // members 1 and 3 coded, codedMembers is {1, 3} and coded[1] holds the bytes of member 3.
      keep[k] = members[k].keep < 0 ? -1 : members[k].keep;
      if (keep[k] >= 0) continue;
      codedMembers.push_back(k);
      coded.push_back(members[k].bytes);
      codedSizes.push_back(static_cast<std::int64_t>(members[k].bytes.size()));
    }
    // PlanRebuild fills in the entries of kept members and CodeOnBase those of coded ones;
    // RebuildHead needs both, as each offset depends on all sizes before it.
    std::vector<RebuildEntry> entries = PlanRebuild(base, base.size(), header, keep, codedSizes);
    const ByteArray streams = CodeOnBase(base, coded, codedMembers, level, entries);
    std::vector<std::int64_t> offsets;
    const ByteArray head = RebuildHead(base, entries, offsets);
    // Every byte is written below, once: no zero-fill first.
    ByteArray archive(static_cast<std::size_t>(offsets.back()));
    AdviseLargePages(archive);
    std::memcpy(archive.data(), head.data(), head.size());
    std::size_t next = 0;  // the next coded member's stream in streams
    for (std::size_t k = 0; k < members.size(); ++k) {
      const auto size = static_cast<std::size_t>(entries[k].encSize);
      // Passed over before an address is formed: PlanRebuild does not test the offset of an empty
      // kept stream, so it may point anywhere.
      if (size == 0) continue;
      const std::uint8_t* from = keep[k] >= 0 ? base.data() + header[static_cast<std::size_t>(keep[k])].Offset
                                              : streams.data() + next;
      // Coded streams lie back to back in member order, so the place moves on for those alone.
      if (keep[k] < 0) next += size;
      std::memcpy(archive.data() + offsets[k], from, size);
    }
    return archive;
  });
}

// Needs no more than the base's first bytes and its file size, so the base need not be in memory.
// Every keep value must be below header.size(), which RebuildLS11 tests before its call.
std::vector<clsLS11::RebuildEntry> clsLS11::PlanRebuild(ByteSpan baseHead, std::uint64_t baseSize,
                                                        const ArchiveHeader& header, std::span<const std::int64_t> keep,
                                                        std::span<const std::int64_t> codedSizes) {
  Enter("RebuildLS11");
  return Guard([&] {
    const char* const self = "RebuildLS11";
    if (baseHead.size() < kTableOffset || baseSize < kTableOffset)
      Raise(FailureKind::IndexOutOfRange, self, FailureCause::FileTooShort);
    std::vector<RebuildEntry> entries(keep.size());
    for (std::size_t k = 0; k < keep.size(); ++k) {
      // A coded member's entry stays at its default until CodeOnBase sets it.
      if (keep[k] < 0) continue;
      const PosEntry& e = header[static_cast<std::size_t>(keep[k])];
      // The end is compared with the size of the whole file, not with baseHead, which may hold
      // just the beginning.
      if (e.EncSize > 0 && (e.Offset < 0 || StreamEnd(e) > baseSize))
        Raise(FailureKind::IndexOutOfRange, self, FailureCause::StreamPastEnd);
      entries[k] = {e.EncSize, e.DecSize};
    }
    // The bounds of the bytes to code, counted from their sizes.
    Enter("Fnc_GetDecodeLS11Array");
    // The same two bounds as in Fnc_GetDecodeLS11Array, applied to sizes because the bytes are not
    // passed in. keep covers the kept members too, so an archive with nothing to code passes.
    if (keep.empty()) Raise(FailureKind::IndexOutOfRange, "Fnc_GetDecodeLS11Array", FailureCause::NoMembers);
    std::int64_t total = 0;
    for (const std::int64_t size : codedSizes) total += size;
    if (total > kMaxField) Raise(FailureKind::Overflow, "Fnc_GetDecodeLS11Array", FailureCause::TooLarge);
    return entries;
  });
}

// bytes[j] is coded as member members[j] of the new archive, so the two lists must match in length
// and order. The streams come back joined, and the sizes go into entries.
ByteArray clsLS11::CodeOnBase(ByteSpan baseHead, std::span<const ByteSpan> bytes, std::span<const std::size_t> members,
                              int level, std::vector<RebuildEntry>& entries) {
  CheckLevel("RebuildLS11", level);
  return Guard([&] {
    if (baseHead.size() < kTableOffset) Raise(FailureKind::IndexOutOfRange, "RebuildLS11", FailureCause::FileTooShort);
    // The base's dictionary as it stands: a byte that it does not hold has
    // no symbol.
    ls11::KeptDictionary dict;
    std::memcpy(dict.dict.data(), baseHead.data() + kDictOffset, dict.dict.size());
    // A byte missing from the dictionary gets the code of symbol 255 here and would decode to
    // another byte, which is why the search for missing symbols has to come before the coding.
    dict.codes = BuildCodeTable(EncWeyl, dict.dict);
    std::int64_t plainBytes = 0;
    for (const ByteSpan b : bytes) plainBytes += static_cast<std::int64_t>(b.size());
    Enter("Fnc_EncodeDictVal");
    // The failure names the member by its number in the new archive, not by its place in bytes:
    // with members {1, 3}, a fault in bytes[1] is reported for member 3.
    if (const std::optional<ls11::MissingSymbol> missing = ls11::FindMissingSymbol(bytes, dict.dict))
      throw Failure(FailureKind::Conversion, "Fnc_EncodeDictVal", FailureCause::NoSymbolForByte)
          .At(static_cast<std::int64_t>(members[missing->member]), missing->byte);
    const ls11::CodedMembers coded =
        ls11::CodeMembers(bytes, plainBytes, level, &dict, threads_, *countMemory_, progress_, limits_);
    for (std::size_t j = 0; j < bytes.size(); ++j)
      entries[members[j]] = {coded.entries[j].encSize, coded.entries[j].decSize};
    // With nothing to code, entries is left as it was and there is no stream to write.
    if (bytes.empty()) return ByteArray();
    return ls11::WriteStreams(coded.entries, *coded.streams, threads_);
  });
}

// Builds all that precedes the first stream. It must come after every entry has its size, and it
// fills offsets with one place per member followed by the archive's size.
ByteArray clsLS11::RebuildHead(ByteSpan baseHead, std::span<const RebuildEntry> entries,
                               std::vector<std::int64_t>& offsets) {
  Enter("RebuildLS11");
  return Guard([&] {
    const char* const self = "RebuildLS11";
    if (baseHead.size() < kTableOffset) Raise(FailureKind::IndexOutOfRange, self, FailureCause::FileTooShort);
    std::vector<ls11::ArchiveEntry> layout(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) layout[k] = {entries[k].encSize, entries[k].decSize};
    if (!ls11::LayOut(layout, offsets)) Raise(FailureKind::Overflow, self, FailureCause::TooLarge);
    ls11::Dictionary dict;
    ls11::HeaderString headerString;
    // Taken from the base and not from this object's HeaderString, so the new archive opens with
    // the same bytes as the base.
    std::memcpy(headerString.data(), baseHead.data(), headerString.size());
    std::memcpy(dict.data(), baseHead.data() + kDictOffset, dict.size());
    // The first stream begins where the head ends, so its offset is the head's length.
    ByteArray head(static_cast<std::size_t>(offsets.front()));
    ls11::WriteHead(dict, layout, offsets, headerString, head.data());
    return head;
  });
}

std::vector<StreamStats> clsLS11::StreamStatsLS11(ByteSpan archive, const ArchiveHeader& header, std::size_t first,
                                                  std::size_t count) const {
  std::vector<StreamStats> stats(count);
  std::int64_t work = 0;
  // Stored bytes measure the work, from which the number of threads is chosen.
  for (std::size_t j = 0; j < count; ++j) work += header[first + j].EncSize;
  // Each task writes its own slot of stats, so the threads need no lock.
  ParallelFor(count, ThreadsFor(work, count, threads_), [&](std::size_t j) {
    const PosEntry& e = header[first + j];
    ByteSpan stream;
    // A stream that does not lie inside the file is walked as an empty one, with no failure
    // raised; a caller that wants it refused has to check the members first. The sum is made in 64
    // bits so that it cannot wrap.
    if (e.Offset >= 0 && e.EncSize >= 0 && std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) <= archive.size())
      stream = archive.subspan(std::size_t(e.Offset), std::size_t(e.EncSize));
    stats[j] = ls11::WalkStreamStats(stream, e.DecSize);
  });
  return stats;
}

// Tells whether the streams follow the table in member order without gaps, overlaps or bytes after
// the last. With the data starting at 300 and sizes 10 and 20, the offsets must be 300 and 310 and
// the file 330 bytes long.
bool clsLS11::HasOrdinaryLayout(ByteSpan base, const ArchiveHeader& header) {
  std::int64_t at = ls11::DataStart(header.size());
  // Must precede the read below, which looks at bytes just before the data's start.
  if (at > static_cast<std::int64_t>(base.size())) return false;
  if (LoadBigEndian32(base.data() + at - ls11::kTableEndBytes) != 0) return false;
  for (const PosEntry& e : header) {
    if (e.Offset != at) return false;
    at += e.EncSize;
  }
  return at == static_cast<std::int64_t>(base.size());
}

std::vector<std::int64_t> clsLS11::MatchBaseMembers(ByteSpan base, const ArchiveHeader& header,
                                                    const MemberList& members) {
  return Guard([&] {
    const std::vector<ls11::MemberStream> streams = CutStreams(base, header.entries(), 0, header.size());
    const std::vector<ByteSpan> spans = SpansOf(members);
    ls11::MatchResult match = ls11::MatchMembers(streams, *header.table_, spans, threads_, progress_);
    // Throws if a stream of the base did not decode, so matches are returned only for a base that
    // was read in full.
    EndDecode(match.decode, 0, header.size());
    // The move is spelled out because a member of a local object would be copied by a plain
    // return.
    return std::move(match.found);
  });
}

std::uint64_t clsLS11::MatchHash(ByteSpan bytes) { return ls11::MatchHash(bytes); }

// Matches one range of the base against sizes and hashes, so the new members' bytes need not be in
// memory. Equal hashes do not prove equal bytes, hence the same callback, which is given bytes to
// compare. Results go into the caller's found, so it can be carried from range to range.
void clsLS11::MatchBaseRange(ByteSpan base, const ArchiveHeader& header, std::size_t first, std::size_t count,
                             std::span<const MemberKey> keys, const std::function<bool(std::size_t, ByteSpan)>& same,
                             std::vector<std::int64_t>& found) {
  Guard([&] {
    const std::vector<ls11::MemberStream> streams = CutStreams(base, header.entries(), first, count);
    std::vector<ls11::MemberKey> members(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) members[i] = {keys[i].size, keys[i].hash};
    const ls11::ScheduleResult result =
        ls11::MatchRange(streams, first, *header.table_, members, same, found, threads_, progress_);
    // With first added, a failure points to the member's number in the whole base and not in this
    // range.
    EndDecode(result, first, count);
  });
}

}  // namespace zorvik
