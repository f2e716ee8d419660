#include "codec/clsLS11.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <queue>
#include <stdexcept>

#include "codec/ls11_stream.h"
#include "codec/parallel.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// A fresh archive's pages fault in one at a time on their first write, and
// where faults are dear (in a virtual machine a few microseconds each) that
// costs as much as the coding. The thread about to write a range asks for
// its pages at once instead; where the kernel cannot, the faults come as
// before.
void PopulateForWriting(std::uint8_t* begin, std::uint8_t* end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)end;
#endif
}

// Small members lie apart in memory, too short for the processor to see
// that they are read in order: the next one's first lines are fetched ahead.
void PrefetchMember(const MemberList& members, std::size_t k) {
  if (k >= members.size()) return;
  const ByteArray& data = members[k].Data;
  const std::size_t n = std::min<std::size_t>(data.size(), 2048);
  for (std::size_t i = 0; i < n; i += 64) __builtin_prefetch(data.data() + i);
}

// How the members of a decoding loop are shared out: the first `triples`
// groups of three, then `pairs` groups of two, then one member per task.
// Threads take tasks in order as they come free.
struct GroupPlan {
  std::size_t triples = 0, pairs = 0, singles = 0;
  std::size_t tasks() const { return triples + pairs + singles; }
};

// The plan that should end soonest, for members of about one size. Members
// in lockstep share a core better than one at a time: on one core a pair
// takes about 1.15 times as long as one member and a three about 1.5 times
// (literals of 5 bits a byte), which is what the plan weighs. Many threads
// and few members are best served by larger groups first and the smaller
// ones last, to even out the end. `largest` is the largest group the loop
// can run (checking runs pairs at most).
constexpr std::uint64_t kGroupCost[4] = {0, 20, 23, 30};  // a task's time by its group size

GroupPlan PlanGroups(std::size_t count, unsigned threads, std::size_t largest) {
  GroupPlan best;
  if (largest <= 1) {
    best.singles = count;
    return best;
  }
  // The plan with `singles` members alone and `pairs` pairs besides the
  // largest groups; false when the rest does not split into them.
  auto make = [&](std::size_t pairs, std::size_t singles, GroupPlan& p) {
    if (2 * pairs + singles > count || (count - 2 * pairs - singles) % largest != 0) return false;
    p = GroupPlan{};
    (largest == 3 ? p.triples : p.pairs) = (count - 2 * pairs - singles) / largest;
    p.pairs += pairs;
    p.singles = singles;
    return true;
  };
  // One thread: the largest groups, and what is left over as one group.
  const std::size_t rest = count % largest;
  make(rest == 2 ? 1 : 0, rest == 1 ? 1 : 0, best);
  if (threads <= 1) return best;
  // The time at which the last thread ends and the work done in all, for
  // threads that each take the next task when they come free.
  auto score = [threads](const GroupPlan& p) {
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> ends;
    const std::uint64_t rounds = p.triples / threads, extra = p.triples % threads;
    for (unsigned t = 0; t < threads; ++t) ends.push((rounds + (t < extra ? 1 : 0)) * kGroupCost[3]);
    auto take = [&](std::uint64_t cost) {
      const std::uint64_t soonest = ends.top();
      ends.pop();
      ends.push(soonest + cost);
    };
    for (std::size_t i = 0; i < p.pairs; ++i) take(kGroupCost[2]);
    for (std::size_t i = 0; i < p.singles; ++i) take(kGroupCost[1]);
    while (ends.size() > 1) ends.pop();
    const std::uint64_t work = p.triples * kGroupCost[3] + p.pairs * kGroupCost[2] + p.singles * kGroupCost[1];
    return std::make_pair(ends.top(), work);
  };
  auto bestScore = score(best);
  // More than two rounds of pairs at the end, or more than one single per
  // thread, never pays: larger groups do the same work sooner.
  const std::size_t maxPairs = largest == 3 ? 2 * std::size_t{threads} : 0;
  for (std::size_t pairs = 0; pairs <= maxPairs; ++pairs) {
    for (std::size_t singles = 0; singles <= threads; ++singles) {
      GroupPlan p;
      if (!make(pairs, singles, p)) continue;
      const auto s = score(p);
      if (s < bestScore) best = p, bestScore = s;
    }
  }
  return best;
}

}  // namespace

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
  decodeTable_ = std::make_unique<ls11::DecodeTable>(HeaderDict);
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

const std::vector<PosEntry>& clsLS11::ReadHeader(ByteSpan archive) {
  Enter("DecodeLS11");
  Guard([&] {
    Sub_SetHeaderDict(archive);
    Sub_SetHeaderPos(archive);
  });
  return PosList;
}

ByteSpan clsLS11::CutStream(ByteSpan archive, std::size_t i) const {
  const PosEntry& e = PosList.at(i);
  // Cutting the stream out of the archive. The procedure entered last is the
  // table reader for member 0 and the symbol mapping of the member before for
  // every later one.
  if (e.EncSize > 0 && std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) > archive.size())
    Raise(FailureKind::IndexOutOfRange, i == 0 ? "Sub_SetHeaderPos" : "Fnc_DecodeDictVal");
  return e.EncSize > 0 ? archive.subspan(std::size_t(e.Offset), std::size_t(e.EncSize)) : ByteSpan{};
}

std::int32_t clsLS11::DecodeGroup(ByteSpan archive, std::size_t i, std::size_t size, ByteArray* outs) const {
  ls11::StreamJob jobs[3];
  for (std::size_t k = 0; k < size; ++k) {
    try {
      jobs[k].stream = CutStream(archive, i + k);
    } catch (const Failure&) {
      if (k > 0) DecodeGroup(archive, i, k, outs);  // the members before fail first, if at all
      throw;
    }
    jobs[k].decSize = PosList[i + k].DecSize;
    if (outs != nullptr) {
      outs[k].resize(static_cast<std::size_t>(jobs[k].decSize));
      jobs[k].out = outs[k].data();
    }
  }
  // Fnc_DecodeLS11, then Fnc_DecodeDictVal: their failures carry their names.
  std::int32_t counts[3] = {0, 0, 0};
  if (size == 3) {
    ls11::DecodeStreamTriple(jobs, *decodeTable_, counts);
  } else if (size == 2) {
    ls11::DecodeStreamPair(jobs[0], jobs[1], *decodeTable_, counts[0], counts[1]);
  } else if (outs != nullptr) {
    counts[0] = ls11::DecodeStream(jobs[0].stream, *decodeTable_, jobs[0].decSize, jobs[0].out);
  } else {
    counts[0] = ls11::CheckStream(jobs[0].stream, jobs[0].decSize);
  }
  return counts[size - 1];
}

unsigned clsLS11::ThreadsFor(std::int64_t bytes, std::size_t tasks) const {
  // Below a mebibyte of work starting threads costs more than it saves.
  if (bytes < (std::int64_t{1} << 20) || tasks < 2) return 1;
  return static_cast<unsigned>(std::min<std::size_t>(threads_, tasks));
}

void clsLS11::SetThreadCount(unsigned threads) { threads_ = threads == 0 ? HardwareThreads() : threads; }

void clsLS11::DecodeEntries(ByteSpan archive, std::size_t first, std::size_t count, ByteArray* outs) {
  std::int64_t bytes = 0;
  for (std::size_t i = first; i < first + count; ++i)
    bytes += PosList.at(i).EncSize + std::int64_t{outs != nullptr ? PosList[i].DecSize : 0};
  std::int32_t lastCount = 0;
  // The smallest member index that failed: its failure is the one raised.
  std::atomic<std::size_t> failed{std::numeric_limits<std::size_t>::max()};
  auto noteFailed = [&](std::size_t i) {
    std::size_t seen = failed.load();
    while (i < seen && !failed.compare_exchange_weak(seen, i)) {
    }
  };
  try {
    // Members go in groups decoded in lockstep on one thread: threes, pairs
    // and single members, as PlanGroups shares them out.
    const unsigned threads = ThreadsFor(bytes, count);
    const GroupPlan plan = PlanGroups(count, threads, outs != nullptr ? 3 : 2);
    ParallelFor(plan.tasks(), threads, [&](std::size_t t) {
      std::size_t j = 0, size = 1;
      if (t < plan.triples) {
        j = 3 * t, size = 3;
      } else if (t < plan.triples + plan.pairs) {
        j = 3 * plan.triples + 2 * (t - plan.triples), size = 2;
      } else {
        j = 3 * plan.triples + 2 * plan.pairs + (t - plan.triples - plan.pairs);
      }
      try {
        const std::int32_t symbols = DecodeGroup(archive, first + j, size, outs != nullptr ? outs + j : nullptr);
        if (j + size == count) lastCount = symbols;
      } catch (const Failure&) {
        // Which member: the first of the group whose stream fails on its own.
        std::size_t failing = j + size - 1;
        for (std::size_t k = j; k + 1 < j + size; ++k) {
          try {
            DecodeGroup(archive, first + k, 1, nullptr);
          } catch (const Failure&) {
            failing = k;
            break;
          }
        }
        noteFailed(first + failing);
        throw;
      }
    });
  } catch (const Failure&) {
    failedMember_ = failed.load();
    throw;
  }
  if (count > 0) {
    OutCnt = lastCount;
    Enter("Fnc_DecodeDictVal");
  }
}

void clsLS11::DecodeMember(ByteSpan archive, std::size_t i, ByteArray& out) {
  Guard([&] { DecodeEntries(archive, i, 1, &out); });
}

void clsLS11::CheckMember(ByteSpan archive, std::size_t i) {
  Guard([&] { DecodeEntries(archive, i, 1, nullptr); });
}

void clsLS11::DecodeMembers(ByteSpan archive, std::size_t first, std::span<ByteArray> outs) {
  Guard([&] { DecodeEntries(archive, first, outs.size(), outs.data()); });
}

void clsLS11::CheckMembers(ByteSpan archive) { CheckMembers(archive, 0, PosList.size()); }

void clsLS11::CheckMembers(ByteSpan archive, std::size_t first, std::size_t count) {
  Guard([&] { DecodeEntries(archive, first, count, nullptr); });
}

MemberList clsLS11::DecodeLS11(ByteSpan archive) {
  Enter("DecodeLS11");
  return Guard([&] {
    Sub_SetHeaderDict(archive);
    Sub_SetHeaderPos(archive);
    std::uint64_t decodedBytes = 0;
    for (const PosEntry& e : PosList) decodedBytes += static_cast<std::uint64_t>(e.DecSize);
    if (decodedBytes > DecodeBudget) throw Failure(FailureKind::OutOfMemory, ProcName);
    MemberList members(PosList.size());
    std::vector<ByteArray> outs(PosList.size());
    DecodeEntries(archive, 0, PosList.size(), outs.data());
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

void clsLS11::PlanUnits(const MemberList& members, unsigned threads) {
  // On one thread: runs of whole members of about a mebibyte. On several:
  // about kUnitsPerThread units a thread of equal size, a large member cut
  // into parts where a unit fills up. Each piece counts 64 bytes more than
  // its length, for the work of starting it.
  const bool cut = threads > 1;
  const std::size_t unitBytes =
      cut ? std::max(kMinUnitBytes, static_cast<std::size_t>(plainBytes_) / (kUnitsPerThread * threads)) : kBatchBytes;
  pieces_.clear();
  units_.clear();
  std::size_t fill = unitBytes;  // the first piece opens a unit
  std::int32_t parts = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const std::size_t n = members[k].Data.size();
    const std::size_t first = pieces_.size();
    std::size_t at = 0;
    do {
      if (fill >= unitBytes) units_.push_back(pieces_.size()), fill = 0;
      const std::size_t room = unitBytes - fill;
      const std::size_t rest = n - at;
      std::size_t take = rest;
      if (cut && rest > room && rest - room >= kMinPartBytes) {
        if (room < kMinPartBytes) {
          fill = unitBytes;  // too little room for a part: it starts the next unit
          continue;
        }
        take = room;
      }
      pieces_.push_back({k, at, at + take, -1, 0});
      fill += take + 64;
      at += take;
    } while (at < n);
    if (pieces_.size() - first > 1)
      for (std::size_t j = first; j < pieces_.size(); ++j) pieces_[j].counts = parts++;
  }
  units_.push_back(pieces_.size());
  partCounts_.assign(static_cast<std::size_t>(parts), ls11::ByteCounts{});
}

void clsLS11::PlaceParts(const MemberList& members, const ls11::CodeTable& table, const std::uint8_t* codeBits) {
  // A part's planned start lies after the code bits of the parts before it,
  // which their counts give. The part then starts where the member's code
  // bits reach a multiple of 8, so that it writes whole bytes of its own: its
  // start moves forward, and the part before it ends there. A part with no
  // byte boundary within kAlignScanBytes is joined to the one before it and
  // left empty. Code lengths are even, so a few bytes mostly reach one;
  // codes of 8 and 16 bits alone never change the remainder.
  std::uint64_t memberBits = 0;  // the code bits before the planned start
  std::size_t open = 0;          // the part that the next one ends or joins
  for (std::size_t j = 0; j < pieces_.size(); ++j) {
    EncodePiece& piece = pieces_[j];
    if (piece.counts < 0) continue;
    const std::uint64_t partBits = ls11::CodeBitCount(partCounts_[static_cast<std::size_t>(piece.counts)], table);
    if (piece.begin == 0) {
      memberBits = partBits;
      open = j;
      continue;
    }
    const std::uint8_t* data = members[piece.member].Data.data();
    const std::size_t limit = std::min(piece.end, piece.begin + kAlignScanBytes);
    std::size_t at = piece.begin;
    std::uint64_t bits = memberBits;
    while (bits % 8 != 0 && at < limit) bits += codeBits[data[at++]];
    memberBits += partBits;
    if (bits % 8 == 0) {
      pieces_[open].end = at;
      piece.begin = at;
      piece.startBits = bits;
      open = j;
    } else {
      pieces_[open].end = piece.end;
      piece.begin = piece.end;
      piece.startBits = memberBits;
    }
  }
}

void clsLS11::Sub_CountBin(const MemberList& members) {
  Enter("Sub_CountBin");
  // The counts of the larger members are kept: their stored sizes follow
  // from them without a second pass over their bytes. A member cut into
  // parts is counted part by part, and the parts' counts are kept too: they
  // give the code bits before each part.
  memberCounts_.assign(members.size(), -1);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (members[k].Data.size() >= kKeepCountsFrom) memberCounts_[k] = static_cast<std::int32_t>(kept++);
  }
  keptCounts_.assign(kept, ls11::ByteCounts{});
  PlanUnits(members, ThreadsFor(plainBytes_, std::numeric_limits<std::size_t>::max()));
  std::vector<ls11::ByteCounts> unitTotals(units_.size() - 1, ls11::ByteCounts{});
  ParallelFor(unitTotals.size(), ThreadsFor(plainBytes_, unitTotals.size()), [&](std::size_t u) {
    ls11::ByteCounter smaller;  // the members whose counts are not kept
    for (std::size_t j = units_[u]; j < units_[u + 1]; ++j) {
      const EncodePiece& piece = pieces_[j];
      const std::size_t k = piece.member;
      const std::int32_t slot = memberCounts_[k];
      if (slot < 0) {
        PrefetchMember(members, k + 1);
        smaller.Add(members[k].Data);
        continue;
      }
      ls11::ByteCounts& counts = piece.counts >= 0 ? partCounts_[static_cast<std::size_t>(piece.counts)]
                                                   : keptCounts_[static_cast<std::size_t>(slot)];
      ls11::CountBytes(ByteSpan(members[k].Data).subspan(piece.begin, piece.end - piece.begin), counts);
      for (std::size_t v = 0; v < 256; ++v) unitTotals[u][v] += counts[v];
    }
    smaller.AddTo(unitTotals[u]);
  });
  for (const EncodePiece& piece : pieces_) {
    if (piece.counts < 0) continue;
    ls11::ByteCounts& counts = keptCounts_[static_cast<std::size_t>(memberCounts_[piece.member])];
    const ls11::ByteCounts& part = partCounts_[static_cast<std::size_t>(piece.counts)];
    for (std::size_t v = 0; v < 256; ++v) counts[v] += part[v];
  }
  ls11::ByteCounts& total = totalCounts_;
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

void clsLS11::Sub_CreateHeaderDict(const MemberList& members) {
  Enter("Sub_CreateHeaderDict");
  Sub_InitBinCnt();
  plainBytes_ = Fnc_GetDecodeLS11Array(members);
  Sub_CountBin(members);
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

ByteArray clsLS11::Fnc_CombineEncodeVal(const MemberList& members, const ls11::StreamCoder& coder) {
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

  // Where piece j's stream bytes begin, near enough for asking for pages;
  // the end of its member's stream for j past the member's last piece.
  auto near = [&](std::size_t j, std::size_t member) -> std::uint8_t* {
    const PosEntry& e = PosList[member];
    if (j < pieces_.size() && pieces_[j].member == member) return p + e.Offset + pieces_[j].startBits / 8;
    return p + e.Offset + e.EncSize;
  };
  // Each stream, and each part of one, goes to its own place and writes
  // nothing beyond it.
  ParallelFor(units_.size() - 1, ThreadsFor(total, units_.size() - 1), [&](std::size_t u) {
    const std::size_t last = units_[u + 1] - 1;
    PopulateForWriting(near(units_[u], pieces_[units_[u]].member), near(last + 1, pieces_[last].member));
    for (std::size_t j = units_[u]; j <= last; ++j) {
      const EncodePiece& piece = pieces_[j];
      const std::size_t k = piece.member;
      // A large member with counts of its own gets the plan that suits them
      // (choosing one takes some microseconds); all its parts get the same.
      const std::int32_t slot = memberCounts_[k];
      const ls11::StreamPlan plan = slot >= 0 && members[k].Data.size() >= kOwnPlanFrom
                                        ? coder.PlanFor(keptCounts_[static_cast<std::size_t>(slot)])
                                        : commonPlan_;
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
  memberCounts_.clear();
  keptCounts_.clear();
  partCounts_.clear();
  pieces_.clear();
  units_.clear();
  return archive;
}

void clsLS11::BuildCodeTable(ls11::CodeTable& table) const {
  // Fnc_EncodeDictVal and EncWeyl folded into one table: plain byte -> code.
  for (std::size_t s = 256; s-- > 0;) {  // downwards, so the first index of a byte wins
    const EncWeylEntry& e = EncWeyl[s];
    const unsigned k = e.BitLen;
    const auto prefix = static_cast<std::uint32_t>(e.PrefixBits) >> (8 - k);
    const auto suffix = static_cast<std::uint32_t>(e.SuffixBits) >> (8 - k);
    table[HeaderDict[s]] = ls11::LiteralCode{(prefix << k) | suffix, 2 * k};
  }
}

ByteArray clsLS11::EncodeLS11(const MemberList& members) {
  Enter("EncodeLS11");
  return Guard([&] {
    Sub_CreateHeaderDict(members);
    Sub_InitHeaderPos(members);
    ls11::CodeTable table;
    BuildCodeTable(table);
    const ls11::StreamCoder coder(table, plainBytes_ >= kPairsFrom);
    commonPlan_ = coder.PlanFor(totalCounts_);
    // Stored sizes, then running totals; the streams themselves are coded
    // into the archive by Fnc_CombineEncodeVal once their places are known.
    // The kept counts give their members' sizes at once; the other members
    // take a pass over their bytes, on threads when there are enough.
    std::vector<std::int64_t> sizes(members.size());
    std::int64_t unkeptBytes = 0;
    bool unkept = false;
    for (std::size_t k = 0; k < members.size(); ++k) {
      const std::int32_t slot = memberCounts_[k];
      if (slot >= 0) {
        sizes[k] = ls11::CodedSize(keptCounts_[static_cast<std::size_t>(slot)], table);
        continue;
      }
      unkept = true;
      unkeptBytes += static_cast<std::int64_t>(members[k].Data.size());
    }
    PlaceParts(members, table, coder.CodeBits().data());
    if (unkept) {
      ParallelFor(units_.size() - 1, ThreadsFor(unkeptBytes, units_.size() - 1), [&](std::size_t u) {
        for (std::size_t j = units_[u]; j < units_[u + 1]; ++j) {
          const std::size_t k = pieces_[j].member;
          if (memberCounts_[k] >= 0) continue;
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
    return Fnc_CombineEncodeVal(members, coder);
  });
}

}  // namespace zorvik
