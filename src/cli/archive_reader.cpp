/*
 * Keeps one archive's bytes and its parsed header together and hands both to the codec for each
 * later call. The constructor fills them in order, file first and then header, and the members are
 * read only after that. A codec Failure leaves as an error worded for the archive's header or for
 * the member concerned.
 */
#include "cli/archive_reader.h"

#include <cstdint>
#include <new>
#include <utility>

#include "app/archive_files.h"
#include "cli/console.h"
#include "cli/messages.h"

namespace zorvik::cli {

ArchiveReader::ArchiveReader(std::string path, unsigned threads) : path_(std::move(path)) {
  codec_.SetThreadCount(threads);
  codec_.SetProgress(progress_.get());
  // A file error names its path: the command table's handler words it.
  try {
    bytes_ = files::ReadWholeFile(path_, "GFnc_ReadFile");
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
  // Apart from the read above, so that only a Failure in parsing the header is worded as a header
  // error.
  try {
    header_ = codec_.ReadHeader(bytes_);
  } catch (const Failure& failure) {
    throw HeaderError(path_, bytes_, failure);
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
}

// Where StreamOf gives nothing, the result is an empty span. The index is not checked here, so i
// must be below size().
ByteSpan ArchiveReader::stream(std::size_t i) const { return StreamOf(bytes_, entries()[i]).value_or(ByteSpan{}); }

void ArchiveReader::Check(std::size_t first, std::size_t count) {
  try {
    codec_.CheckMembers(bytes_, *header_, first, count);
  } catch (const Failure& failure) {
    // The codec itself remembers which member it stopped at, so failedMember() is asked before the
    // codec is used again.
    throw MemberError(path_, bytes_, *header_, codec_.failedMember(), failure);
  }
}

void ArchiveReader::Decode(std::size_t first, std::span<ByteArray> outs) {
  try {
    codec_.DecodeMembers(bytes_, *header_, first, outs);
  } catch (const Failure& failure) {
    throw MemberError(path_, bytes_, *header_, codec_.failedMember(), failure);
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
}

std::vector<std::int64_t> ArchiveReader::Match(const MemberList& members) {
  try {
    return codec_.MatchBaseMembers(bytes_, *header_, members);
  } catch (const Failure& failure) {
    throw MemberError(path_, bytes_, *header_, codec_.failedMember(), failure);
  }
}

std::uint64_t ArchiveReader::DecodedBytes(std::size_t first, std::size_t count) const {
  std::uint64_t bytes = 0;
  // Covers first up to but not including first + count: 2 and 3 add entries 2, 3 and 4. That range
  // must lie within the table.
  for (std::size_t i = first; i < first + count; ++i) bytes += static_cast<std::uint64_t>(entries()[i].DecSize);
  return bytes;
}

}  // namespace zorvik::cli
