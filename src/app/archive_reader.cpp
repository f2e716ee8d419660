/*
 * Reads an archive through a sparse file, in which a byte range has to be loaded before it is
 * looked at. The constructor loads and parses the header and table; after that the batch methods
 * load their members' streams, hand the file's byte view to a codec and release the streams again.
 * loading_ serialises these loads and releases. Once the whole file has been read, whole_ is set
 * and both are skipped, so views from bytes() stay filled.
 */
#include "app/archive_reader.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "app/archive_files.h"
#include "app/console.h"
#include "app/messages.h"
#include "base/endian.h"
#include "codec/layout.h"

namespace zorvik::cli {

ArchiveReader::ArchiveReader(std::string path, unsigned threads) : path_(std::move(path)) {
  codec_.SetThreadCount(threads);
  // The codec is given a bare pointer. progress_ is declared before codec_, so the counter is
  // destroyed after it.
  codec_.SetProgress(progress_.get());
  // A file error names its path: the command table's handler words it.
  try {
    file_ = std::make_unique<fileio::SparseFile>(path_, "GFnc_ReadFile");
    // The header, the dictionary and entry 0; entry 0's offset is where the
    // table ends and the streams begin.
    file_->Load(0, ls11::kSmallestArchive);
    std::uint64_t tableEnd = ls11::kSmallestArchive;
    // The last four bytes of the smallest archive hold entry 0's offset, big-endian. A shorter
    // file has no such field and keeps the minimum, which also replaces any smaller offset.
    if (file_->size() >= ls11::kSmallestArchive)
      tableEnd = std::max<std::uint64_t>(tableEnd, LoadBigEndian32(file_->bytes().data() + ls11::kSmallestArchive - 4));
    file_->Load(0, tableEnd);
    file_->Keep(tableEnd);
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
  try {
    header_ = codec_.ReadHeader(file_->bytes());
  } catch (const Failure& failure) {
    // The words for a file that is no archive look at all of it.
    throw HeaderError(path_, bytes(), failure);
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
}

ByteSpan ArchiveReader::bytes() const {
  // Concurrent callers wait here for the first one's read. If LoadAll throws, the flag stays unset
  // and the next call tries again; whole_ is set only after the read succeeded.
  std::call_once(wholeOnce_, [&] {
    const std::lock_guard<std::mutex> lock(loading_);
    file_->LoadAll();
    whole_ = true;
  });
  return file_->bytes();
}

ByteSpan ArchiveReader::stream(std::size_t i) const {
  // The span is taken before Load fills its bytes, so file_->bytes() must stay at one address
  // across loads.
  const std::optional<ByteSpan> stream = StreamOf(file_->bytes(), entries()[i]);
  if (!stream || stream->empty()) return {};
  if (!whole_) {
    const std::lock_guard<std::mutex> lock(loading_);
    // whole_ is tested again under the lock because bytes() may have finished while this thread
    // waited for it.
    if (!whole_) file_->Load(static_cast<std::uint64_t>(entries()[i].Offset), stream->size());
  }
  return *stream;
}

namespace {

// The file ranges of the streams of members first to first + count - 1, in
// table order, neighbours that touch or overlap joined: f(offset, length).
template <class F>
void ForEachStreamRange(const std::vector<PosEntry>& entries, std::size_t first, std::size_t count, F&& f) {
  // [from, to) is the range still being grown, and it is empty while to equals from. Streams at
  // 100 (50 bytes), 150 (30) and 300 (10) give f(100, 80) and then f(300, 10).
  std::uint64_t from = 0, to = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const PosEntry& e = entries[i];
    if (e.Offset < 0 || e.EncSize <= 0) continue;
    const std::uint64_t start = static_cast<std::uint64_t>(e.Offset);
    const std::uint64_t end = start + static_cast<std::uint64_t>(e.EncSize);
    // Both ends are tested because table order need not be file order: a stream just before the
    // pending range joins it too.
    if (to > from && start <= to && end >= from) {
      from = std::min(from, start);
      to = std::max(to, end);
      continue;
    }
    if (to > from) f(from, to - from);
    from = start;
    to = end;
  }
  if (to > from) f(from, to - from);
}

}  // namespace

void ArchiveReader::LoadStreams(std::size_t first, std::size_t count) {
  const std::lock_guard<std::mutex> lock(loading_);
  if (whole_) return;
  ForEachStreamRange(entries(), first, count, [&](std::uint64_t at, std::uint64_t n) { file_->Load(at, n); });
}

void ArchiveReader::ReleaseStreams(std::size_t first, std::size_t count) noexcept {
  const std::lock_guard<std::mutex> lock(loading_);
  // Nothing is given back once the whole file is in, since bytes() has handed out views of it.
  if (whole_) return;
  ForEachStreamRange(entries(), first, count, [&](std::uint64_t at, std::uint64_t n) { file_->Release(at, n); });
}

void ArchiveReader::Check(std::size_t first, std::size_t count) {
  LoadStreams(first, count);
  try {
    codec_.CheckMembers(file_->bytes(), *header_, first, count);
  } catch (const Failure& failure) {
    // This throw leaves before ReleaseStreams, so the streams are still loaded when MemberError
    // gets the bytes.
    throw MemberError(path_, file_->bytes(), *header_, codec_.failedMember(), failure);
  }
  ReleaseStreams(first, count);
}

void ArchiveReader::Decode(std::size_t first, std::span<ByteArray> outs) {
  LoadStreams(first, outs.size());
  try {
    codec_.DecodeMembers(file_->bytes(), *header_, first, outs);
  } catch (const Failure& failure) {
    throw MemberError(path_, file_->bytes(), *header_, codec_.failedMember(), failure);
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
  ReleaseStreams(first, outs.size());
}

void ArchiveReader::Match(std::size_t first, std::size_t count, std::span<const clsLS11::MemberKey> keys,
                          const std::function<bool(std::size_t, ByteSpan)>& same, std::vector<std::int64_t>& found,
                          std::vector<StreamStats>* stats) {
  LoadStreams(first, count);
  try {
    codec_.MatchBaseRange(file_->bytes(), *header_, first, count, keys, same, found);
    if (stats != nullptr) {
      // Taken before the release below, so one load serves both matching and statistics. Appending
      // lets calls for successive batches build one list.
      const std::vector<StreamStats> batch = codec_.StreamStatsLS11(file_->bytes(), *header_, first, count);
      stats->insert(stats->end(), batch.begin(), batch.end());
    }
  } catch (const Failure& failure) {
    throw MemberError(path_, file_->bytes(), *header_, codec_.failedMember(), failure);
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
  ReleaseStreams(first, count);
}

std::vector<StreamStats> ArchiveReader::Stats(const clsLS11& walker, std::size_t first, std::size_t count) {
  LoadStreams(first, count);
  std::vector<StreamStats> stats = walker.StreamStatsLS11(file_->bytes(), *header_, first, count);
  ReleaseStreams(first, count);
  return stats;
}

ByteSpan ArchiveReader::BytesWith(std::uint64_t offset, std::uint64_t length) {
  const std::lock_guard<std::mutex> lock(loading_);
  // This range is not released here. The view returned starts at the file's first byte, so callers
  // index it by file offset.
  if (!whole_) file_->Load(offset, length);
  return file_->bytes();
}

void ArchiveReader::Copy(std::uint64_t offset, std::uint64_t length, const std::function<void(ByteSpan)>& write) {
  // A piece the size of the file layer's own reads.
  constexpr std::uint64_t kPiece = std::uint64_t{8} << 20;
  // The range must lie within the file, as subspan does no checking. A 20 MiB copy goes out as
  // pieces of 8, 8 and 4 MiB.
  const ByteSpan all = file_->bytes();
  while (length > 0) {
    const std::uint64_t n = std::min(length, kPiece);
    {
      const std::lock_guard<std::mutex> lock(loading_);
      if (!whole_) file_->Load(offset, n);
    }
    // write runs without loading_ held, so slow output does not block other threads' loads.
    write(all.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(n)));
    {
      const std::lock_guard<std::mutex> lock(loading_);
      if (!whole_) file_->Release(offset, n);
    }
    offset += n;
    length -= n;
  }
}

std::uint64_t ArchiveReader::DecodedBytes(std::size_t first, std::size_t count) const {
  std::uint64_t bytes = 0;
  // Each size is widened before it is added, so the total is not bound by the field's own type.
  for (std::size_t i = first; i < first + count; ++i) bytes += static_cast<std::uint64_t>(entries()[i].DecSize);
  return bytes;
}

}  // namespace zorvik::cli
