/*
 * Sends a rebuilt archive to its destination front to back: the new head, then each member's
 * stream, taken either from the coded runs or straight from the base file. WriteRebuild only
 * chooses between standard output and a file.
 */
#include "cli/rebuild_output.h"

#include "cli/standard_output.h"
#include "app/targets.h"

namespace zorvik::cli {

void RebuildOutput::Write(ArchiveReader& base, const PieceWriter& write) {
  write(head);
  const std::vector<PosEntry>& table = base.entries();
  const std::size_t n = keep.size();
  std::size_t run = 0, inRun = 0, at = 0;  // the next coded stream: its run, its place there, its first byte
  for (std::size_t k = 0; k < n;) {
    if (keep[k] < 0) {
      CodedRun& r = runs[run];
      const auto size = static_cast<std::size_t>(entries[k].encSize);
      write(ByteSpan(r.streams).subspan(at, size));
      at += size;
      // The run's last member is out, so its buffer is freed and the position starts again at the
      // next run's first byte.
      if (++inRun == r.members.size()) r.streams = ByteArray(), ++run, inRun = 0, at = 0;
      ++k;
      continue;
    }
    // Kept members whose base streams lie back to back are copied at once.
    std::uint64_t from = 0, length = 0;
    for (; k < n && keep[k] >= 0; ++k) {
      const PosEntry& e = table[static_cast<std::size_t>(keep[k])];
      // An empty stream has nothing to copy, and its offset must not split a stretch.
      if (e.EncSize <= 0) continue;
      const auto offset = static_cast<std::uint64_t>(e.Offset);
      // Streams at 1000 (50 bytes) and 1050 (20) make one copy of 70; one at 2000 breaks off, and
      // k stays on it for the next round.
      if (length > 0 && offset != from + length) break;
      if (length == 0) from = offset;
      length += static_cast<std::uint64_t>(e.EncSize);
    }
    if (length > 0) base.Copy(from, length, write);
  }
  base.Close();
}

void WriteRebuild(RebuildOutput& output, ArchiveReader& base, const std::filesystem::path& target, bool toStdout,
                  bool replaceExisting) {
  if (toStdout) {
    output.Write(base, [](ByteSpan piece) { WriteStdout(piece); });
    return;
  }
  WriteArchive(target, output.size(), [&](const PieceWriter& write) { output.Write(base, write); }, replaceExisting);
}

}  // namespace zorvik::cli
