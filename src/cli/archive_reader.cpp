#include "cli/archive_reader.h"

#include <new>
#include <utility>

#include "app/archive_files.h"
#include "cli/console.h"

namespace zorvik::cli {

ArchiveReader::ArchiveReader(std::string path, unsigned threads) : path_(std::move(path)) {
  codec_.SetThreadCount(threads);
  try {
    bytes_ = files::ReadWholeFile(path_, "GFnc_ReadFile");
  } catch (const Failure& failure) {
    throw FromFailure(failure, path_);
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
  try {
    header_ = codec_.ReadHeader(bytes_);
  } catch (const Failure& failure) {
    throw FromFailure(failure, path_, "header");
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
}

std::size_t ArchiveReader::BatchFrom(std::size_t first, bool decoding) const {
  // Checking holds no member, so only the progress display bounds its batch.
  constexpr std::int64_t kBatchBytes = std::int64_t{64} << 20;
  constexpr std::size_t kBatchMembers = 4096;
  const std::vector<PosEntry>& table = entries();
  std::size_t n = 0;
  std::int64_t bytes = 0;
  while (first + n < table.size() && n < kBatchMembers) {
    const PosEntry& e = table[first + n];
    const std::int64_t more = e.EncSize + (decoding ? e.DecSize : 0);
    if (n > 0 && bytes + more > kBatchBytes) break;
    bytes += more;
    ++n;
  }
  return n;
}

void ArchiveReader::Check(std::size_t first, std::size_t count) {
  try {
    codec_.CheckMembers(bytes_, *header_, first, count);
  } catch (const Failure& failure) {
    throw FromFailure(failure, path_, MemberPart(codec_.failedMember()));
  }
}

void ArchiveReader::Decode(std::size_t first, std::span<ByteArray> outs) {
  try {
    codec_.DecodeMembers(bytes_, *header_, first, outs);
  } catch (const Failure& failure) {
    throw FromFailure(failure, path_, MemberPart(codec_.failedMember()));
  } catch (const std::bad_alloc&) {
    throw CliError(path_, std::string(NameOf(FailureKind::OutOfMemory)));
  }
}

}  // namespace zorvik::cli
