#pragma once
// The one archive writer: an archive in the ordinary layout (header string,
// dictionary, entries in member order, the table's end, the streams back to
// back from DataStart(n), nothing after the last stream) from a dictionary,
// the members' entries and a source of their streams. Every encoder and the
// rebuild on a base archive end here; only the source of the streams differs.
//
// Writes every byte of the archive once; a source writes exactly its
// members' stored sizes at their places and nothing beyond them. Nothing
// here throws but std::bad_alloc and the Failure named below.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "codec/layout.h"

namespace zorvik::ls11 {

// What the table says of one member: its stored and decoded sizes. The
// offsets follow from the layout.
struct ArchiveEntry {
  std::int64_t encSize = 0;
  std::int64_t decSize = 0;
};

// The streams of an archive's members, written once their places are known.
// Place comes first, on the calling thread; then the units, which may run on
// different threads at once, each writing only the streams (or the parts of
// streams) that are its own.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // offsets[k]: where member k's stream starts.
  virtual void Place(std::span<const std::int64_t> offsets) { (void)offsets; }
  virtual std::size_t UnitCount() const = 0;
  // Writes unit u's streams: member k's goes to archive + offsets[k].
  virtual void WriteUnit(std::size_t u, std::uint8_t* archive, std::span<const std::int64_t> offsets) = 0;
};

// The ordinary layout's offsets: offsets[k] where member k's stream starts,
// offsets[n] the archive's size. False when some offset or the size would
// pass kMaxField.
bool LayOut(std::span<const ArchiveEntry> entries, std::vector<std::int64_t>& offsets);

// The streams alone, back to back from offset 0 in member order, written by
// up to `threads` threads. REQUIRES: their sizes add up to at most kMaxField.
ByteArray WriteStreams(std::span<const ArchiveEntry> entries, StreamSource& streams, unsigned threads);

// The archive's first offsets[0] bytes, up to its first stream: header,
// dictionary, entry table and the table's end, into head. REQUIRES: offsets
// from LayOut(entries).
void WriteHead(const Dictionary& dictionary, std::span<const ArchiveEntry> entries,
               std::span<const std::int64_t> offsets, const HeaderString& header, std::uint8_t* head);

// The archive, its streams written by up to `threads` threads. An archive
// whose layout passes kMaxField raises Failure(Overflow, overflowName)
// before anything is made. REQUIRES: every decSize within kMaxField.
ByteArray WriteArchive(const Dictionary& dictionary, std::span<const ArchiveEntry> entries,
                       StreamSource& streams, unsigned threads, const char* overflowName,
                       const HeaderString& header = kHeaderString);

}  // namespace zorvik::ls11
