#pragma once
// A rebuild on a base archive written out in pieces, for build --base and
// replace: the archive's first bytes, then every member's stream in member
// order, the kept ones copied from the base file a piece at a time and the
// coded ones from the runs they were coded in, each run let go of once
// written. Neither the base nor the new archive is ever whole in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/bytes.h"
#include "app/archive_reader.h"
#include "codec/clsLS11.h"
#include "common/modCommon.h"

namespace zorvik::cli {

// Coded members, in member order, and their streams back to back
// (clsLS11::CodeOnBase).
struct CodedRun {
  std::vector<std::size_t> members;
  ByteArray streams;
};

struct RebuildOutput {
  ByteArray head;                                // clsLS11::RebuildHead's
  std::vector<std::int64_t> keep;                // per member: the base member kept, or -1
  std::vector<clsLS11::RebuildEntry> entries;    // per member
  std::vector<std::int64_t> offsets;             // per member, then the archive's size
  std::vector<CodedRun> runs;                    // the coded members, in member order

  std::uint64_t size() const { return static_cast<std::uint64_t>(offsets.back()); }
  // Hands every byte of the archive to write, in order, and closes base
  // after its last stream is copied (so that the base itself may be the
  // file replaced, which Windows refuses while it is open).
  void Write(ArchiveReader& base, const PieceWriter& write);
};

// The archive to standard output (target "-") or atomically to target.
void WriteRebuild(RebuildOutput& output, ArchiveReader& base, const std::filesystem::path& target, bool toStdout,
                  bool replaceExisting);

}  // namespace zorvik::cli
