#include "cli/archive_reader.h"

#include <new>
#include <utility>

#include "app/archive_files.h"
#include "cli/console.h"

namespace zorvik::cli {

ArchiveReader::ArchiveReader(std::string path) : path_(std::move(path)) {
  try {
    bytes_ = files::ReadWholeFile(path_, "GFnc_ReadFile");
  } catch (const Failure& failure) {
    throw FromFailure(failure, path_);
  } catch (const std::bad_alloc&) {
    throw CliError(path_, KindText(FailureKind::OutOfMemory));
  }
  try {
    entries_ = &codec_.ReadHeader(bytes_);
  } catch (const Failure& failure) {
    throw FromFailure(failure, path_, "header");
  } catch (const std::bad_alloc&) {
    throw CliError(path_, KindText(FailureKind::OutOfMemory));
  }
}

void ArchiveReader::Check(std::size_t i) {
  try {
    codec_.CheckMember(bytes_, i);
  } catch (const Failure& failure) {
    throw FromFailure(failure, path_, MemberPart(i));
  }
}

void ArchiveReader::Decode(std::size_t i, ByteArray& out) {
  try {
    codec_.DecodeMember(bytes_, i, out);
  } catch (const Failure& failure) {
    throw FromFailure(failure, path_, MemberPart(i));
  }
}

}  // namespace zorvik::cli
