// The one archive writer. Contract in archive_writer.h.

#include "codec/engine/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/endian.h"
#include "base/failure.h"
#include "codec/engine/parallel.h"

namespace zorvik::ls11 {

// Lays out and writes an archive in one pass: sizes become offsets first, then the header,
// dictionary and entry table go in, then the streams are filled in parallel at those offsets.
// WriteStreams uses the same stream filling with no head. Offsets carry one element more than the
// entries, the last being the total size, so stream k spans offsets[k] to offsets[k + 1]. A false
// return leaves offsets only partly filled.
bool LayOut(std::span<const ArchiveEntry> entries, std::vector<std::int64_t>& offsets) {
  offsets.resize(entries.size() + 1);
  std::int64_t at = DataStart(entries.size());
  if (at > kMaxField) return false;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    offsets[k] = at;
    at += entries[k].encSize;
    if (at > kMaxField) return false;
  }
  offsets[entries.size()] = at;
  return true;
}

void WriteHead(const Dictionary& dictionary, std::span<const ArchiveEntry> entries,
               std::span<const std::int64_t> offsets, const HeaderString& header, std::uint8_t* p) {
  std::memcpy(p, header.data(), header.size());
  std::memcpy(p + kDictOffset, dictionary.data(), dictionary.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    std::uint8_t* entry = p + kTableOffset + kEntryBytes * k;
    StoreBigEndian32(entry + kEncSizeAt, static_cast<std::uint32_t>(entries[k].encSize));
    StoreBigEndian32(entry + kDecSizeAt, static_cast<std::uint32_t>(entries[k].decSize));
    StoreBigEndian32(entry + kOffsetAt, static_cast<std::uint32_t>(offsets[k]));
  }
  // These bytes end the table, just before the first stream. They must be zeroed here because the
  // buffer does not arrive zero-filled.
  std::memset(p + DataStart(entries.size()) - kTableEndBytes, 0, kTableEndBytes);
}

ByteArray WriteArchive(const Dictionary& dictionary, std::span<const ArchiveEntry> entries,
                       StreamSource& streams, unsigned threads, const char* overflowName,
                       const HeaderString& header) {
  std::vector<std::int64_t> offsets;
  // Thrown before the buffer is allocated; the caller picks the procedure name the failure
  // carries.
  if (!LayOut(entries, offsets)) throw Failure(FailureKind::Overflow, overflowName, FailureCause::TooLarge);
  const std::int64_t total = offsets.back();
  // Every byte is written below, once: no zero-fill first, and on huge pages.
  ByteArray archive(static_cast<std::size_t>(total));
  AdviseLargePages(archive);
  std::uint8_t* p = archive.data();
  WriteHead(dictionary, entries, offsets, header, p);
  streams.Place(offsets);
  const std::size_t units = streams.UnitCount();
  // Units write into one shared buffer at once, so they must not overlap, and together they must
  // fill everything from offsets[0] to total.
  ParallelFor(units, ThreadsFor(total, units, threads), [&](std::size_t u) { streams.WriteUnit(u, p, offsets); });
  return archive;
}

ByteArray WriteStreams(std::span<const ArchiveEntry> entries, StreamSource& streams, unsigned threads) {
  std::vector<std::int64_t> offsets(entries.size() + 1);
  // offsets[0] is 0 from the vector's initialisation, so positions are relative to out: sizes 10
  // and 5 give 0, 10, 15. Unlike LayOut, no size limit is checked.
  for (std::size_t k = 0; k < entries.size(); ++k) offsets[k + 1] = offsets[k] + entries[k].encSize;
  ByteArray out(static_cast<std::size_t>(offsets.back()));
  streams.Place(offsets);
  const std::size_t units = streams.UnitCount();
  ParallelFor(units, ThreadsFor(offsets.back(), units, threads),
              [&](std::size_t u) { streams.WriteUnit(u, out.data(), offsets); });
  return out;
}

}  // namespace zorvik::ls11
