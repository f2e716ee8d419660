#pragma once
// The literal encoder's work on an archive's members, on threads: counting
// their bytes (the dictionary's ranking follows from the counts), the
// stored size of every member for a code table, and the streams themselves,
// written by the archive writer into their places. The codec's named
// procedures are steps over these results.
//
// Reads: the members' bytes. Writes: the count tables (in the memory the
// caller keeps from one call to the next) and, through WriteUnit, exactly
// each member's stream at its offset. Nothing here throws but std::bad_alloc.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/progress.h"
#include "codec/engine/archive_writer.h"
#include "codec/engine/encode_plan.h"
#include "codec/engine/stream_coder.h"

namespace zorvik::ls11 {

// The memory of the count tables, kept from one encoder to the next (empty
// while no encoder holds it), so that a call touches no fresh pages. One
// encoder at a time may hold it.
struct CountMemory {
  std::vector<ByteCounts> kept;
  std::vector<ByteCounts> parts;
};

class LiteralEncoder final : public StreamSource {
 public:
  // members: the plain bytes, plainBytes their sum; up to `threads` threads.
  // The coded bytes are added to progress (when not null) as they are done.
  LiteralEncoder(std::span<const ByteSpan> members, std::int64_t plainBytes, unsigned threads,
                 CountMemory& memory, Progress* progress);
  ~LiteralEncoder() override;
  LiteralEncoder(const LiteralEncoder&) = delete;
  LiteralEncoder& operator=(const LiteralEncoder&) = delete;

  // Counts every member's bytes; gives the counts of all members together.
  const ByteCounts& Count();
  // After Count: each member's stored size with the table.
  const std::vector<std::int64_t>& Sizes(const CodeTable& table);

  // After Sizes: the streams, for WriteArchive.
  std::size_t UnitCount() const override { return plan_.unitCount(); }
  void WriteUnit(std::size_t u, std::uint8_t* archive, std::span<const std::int64_t> offsets) override;

 private:
  std::span<const ByteSpan> members_;
  std::int64_t plainBytes_;
  unsigned threads_;
  CountMemory& memory_;
  Progress* progress_;
  // The counts of the members of kKeepCountsFrom bytes or more
  // (memberCounts_[k] indexes keptCounts_, -1 for the others) and of the
  // parts of members cut into parts.
  std::vector<std::int32_t> memberCounts_;
  std::vector<ByteCounts> keptCounts_, partCounts_;
  ByteCounts totalCounts_{};
  EncodePlan plan_;
  std::vector<std::int64_t> sizes_;
  std::unique_ptr<StreamCoder> coder_;
  StreamPlan commonPlan_;
};

}  // namespace zorvik::ls11
