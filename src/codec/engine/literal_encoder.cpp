// The literal encoder's work on an archive's members. Contract in
// literal_encoder.h.

#include "codec/engine/literal_encoder.h"

#include <limits>

#include "codec/engine/memory.h"
#include "codec/engine/parallel.h"

namespace zorvik::ls11 {
namespace {

// The streams of members of kOwnPlanFrom bytes or more are coded as their
// own counts choose, the others as the archive's; from kPairsFrom bytes in
// all the coder also looks up pairs of bytes.
constexpr std::size_t kOwnPlanFrom = std::size_t{512} << 10;
constexpr std::int64_t kPairsFrom = std::int64_t{2} << 20;

}  // namespace

LiteralEncoder::LiteralEncoder(std::span<const ByteSpan> members, std::int64_t plainBytes, unsigned threads,
                               CountMemory& memory, Progress* progress)
    : members_(members), plainBytes_(plainBytes), threads_(threads), memory_(memory), progress_(progress) {
  // The count tables take the memory of the last call and give it back at the end.
  keptCounts_.swap(memory_.kept);
  partCounts_.swap(memory_.parts);
}

LiteralEncoder::~LiteralEncoder() {
  keptCounts_.clear();
  partCounts_.clear();
  keptCounts_.swap(memory_.kept);
  partCounts_.swap(memory_.parts);
}

const ByteCounts& LiteralEncoder::Count() {
  // The counts of the larger members are kept: their stored sizes follow
  // from them without a second pass over their bytes. A member cut into
  // parts is counted part by part, and the parts' counts are kept too: they
  // give the code bits before each part.
  const std::span<const ByteSpan> members = members_;
  memberCounts_.assign(members.size(), -1);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (members[k].size() >= kKeepCountsFrom) memberCounts_[k] = static_cast<std::int32_t>(kept++);
  }
  keptCounts_.assign(kept, ByteCounts{});
  plan_ = PlanEncode(
      members.size(), [&](std::size_t k) { return members[k].size(); },
      ThreadsFor(plainBytes_, std::numeric_limits<std::size_t>::max(), threads_));
  const EncodePlan& plan = plan_;
  partCounts_.assign(plan.parts, ByteCounts{});
  std::vector<ByteCounts> unitTotals(plan.unitCount(), ByteCounts{});
  ParallelFor(unitTotals.size(), ThreadsFor(plainBytes_, unitTotals.size(), threads_), [&](std::size_t u) {
    ByteCounter smaller;  // the members whose counts are not kept
    for (std::size_t j = plan.units[u]; j < plan.units[u + 1]; ++j) {
      const EncodePiece& piece = plan.pieces[j];
      const std::size_t k = piece.member;
      const std::int32_t slot = memberCounts_[k];
      if (slot < 0) {
        smaller.Add(members[k]);
        continue;
      }
      ByteCounts& counts = piece.counts >= 0 ? partCounts_[static_cast<std::size_t>(piece.counts)]
                                             : keptCounts_[static_cast<std::size_t>(slot)];
      CountBytes(members[k].subspan(piece.begin, piece.end - piece.begin), counts);
      for (std::size_t v = 0; v < 256; ++v) unitTotals[u][v] += counts[v];
    }
    smaller.AddTo(unitTotals[u]);
  });
  for (const EncodePiece& piece : plan.pieces) {
    if (piece.counts < 0) continue;
    ByteCounts& counts = keptCounts_[static_cast<std::size_t>(memberCounts_[piece.member])];
    const ByteCounts& part = partCounts_[static_cast<std::size_t>(piece.counts)];
    for (std::size_t v = 0; v < 256; ++v) counts[v] += part[v];
  }
  totalCounts_.fill(0);
  for (const ByteCounts& t : unitTotals)
    for (std::size_t v = 0; v < 256; ++v) totalCounts_[v] += t[v];
  return totalCounts_;
}

const std::vector<std::int64_t>& LiteralEncoder::Sizes(const CodeTable& table) {
  coder_ = std::make_unique<StreamCoder>(table, plainBytes_ >= kPairsFrom);
  const StreamCoder& coder = *coder_;
  commonPlan_ = coder.PlanFor(totalCounts_);
  // The kept counts give their members' sizes at once; the other members
  // take a pass over their bytes, on threads when there are enough.
  const std::span<const ByteSpan> members = members_;
  sizes_.assign(members.size(), 0);
  std::int64_t unkeptBytes = 0;
  bool unkept = false;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const std::int32_t slot = memberCounts_[k];
    if (slot >= 0) {
      sizes_[k] = CodedSize(keptCounts_[static_cast<std::size_t>(slot)], table);
      continue;
    }
    unkept = true;
    unkeptBytes += static_cast<std::int64_t>(members[k].size());
  }
  PlaceParts(
      plan_, [&](std::size_t k) { return members[k].data(); }, partCounts_, table, coder.CodeBits().data());
  const EncodePlan& plan = plan_;
  if (unkept) {
    ParallelFor(plan.unitCount(), ThreadsFor(unkeptBytes, plan.unitCount(), threads_), [&](std::size_t u) {
      for (std::size_t j = plan.units[u]; j < plan.units[u + 1]; ++j) {
        const std::size_t k = plan.pieces[j].member;
        if (memberCounts_[k] >= 0) continue;
        sizes_[k] = coder.CodedSize(members[k]);
      }
    });
  }
  return sizes_;
}

void LiteralEncoder::WriteUnit(std::size_t u, std::uint8_t* archive, std::span<const std::int64_t> offsets) {
  const StreamCoder& coder = *coder_;
  const std::vector<EncodePiece>& pieces = plan_.pieces;
  const std::vector<std::size_t>& units = plan_.units;
  const std::span<const ByteSpan> members = members_;
  // Where piece j's stream bytes begin, near enough for asking for pages;
  // the end of its member's stream for j past the member's last piece.
  auto near = [&](std::size_t j, std::size_t member) -> std::uint8_t* {
    if (j < pieces.size() && pieces[j].member == member) return archive + offsets[member] + pieces[j].startBits / 8;
    return archive + offsets[member] + sizes_[member];
  };
  // Each stream, and each part of one, goes to its own place and writes
  // nothing beyond it.
  const std::size_t last = units[u + 1] - 1;
  PopulateForWriting(near(units[u], pieces[units[u]].member), near(last + 1, pieces[last].member));
  std::uint64_t coded = 0;
  for (std::size_t j = units[u]; j <= last; ++j) {
    const EncodePiece& piece = pieces[j];
    const std::size_t k = piece.member;
    coded += piece.end - piece.begin;
    // A large member with counts of its own gets the plan that suits them
    // (choosing one takes some microseconds); all its parts get the same.
    const std::int32_t slot = memberCounts_[k];
    const StreamPlan plan = slot >= 0 && members[k].size() >= kOwnPlanFrom
                                ? coder.PlanFor(keptCounts_[static_cast<std::size_t>(slot)])
                                : commonPlan_;
    std::uint8_t* const stream = archive + offsets[k];
    if (piece.counts < 0) {
      coder.Encode(members[k], plan, stream);
      continue;
    }
    // A part, from a byte boundary of its member's stream; the last one
    // ends the stream, flush included. An empty part is joined to the one
    // before it.
    if (piece.begin == piece.end) continue;
    const ByteSpan bytes = members[k].subspan(piece.begin, piece.end - piece.begin);
    std::uint8_t* out = stream + piece.startBits / 8;
    if (piece.end == members[k].size())
      coder.Encode(bytes, plan, out);
    else
      coder.EncodeAligned(bytes, plan, out);
  }
  if (progress_ != nullptr) progress_->Add(coded);
}

}  // namespace zorvik::ls11
