#pragma once
// A large file read piece by piece: its bytes as one span of the file's full
// size, of which only the ranges loaded hold the file's bytes. Memory is
// reserved for the whole span but taken only where a range is loaded, and
// given back when it is released, so a reader that walks an archive a batch
// at a time holds about one batch, whatever the archive's size, while every
// offset stays the file's own.
//
// The span is ordinary anonymous memory, never a mapping of the file: a file
// that shrinks or changes while it is read cannot fault the reader; bytes
// that were never loaded (or were released) read as zero on Linux and as
// unspecified values elsewhere, never as a fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace zorvik::fileio {

class SparseFile {
 public:
  // Opens path and reserves its size. The same failures as ReadWholeFile
  // (FileError naming path: missing, not a regular file, unreadable,
  // 2 GiB or more; OutOfMemory), under procName.
  SparseFile(const std::string& path, std::string procName);
  ~SparseFile();
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;

  // The file's bytes at their offsets, size() of them.
  ByteSpan bytes() const noexcept { return {data_, static_cast<std::size_t>(size_)}; }
  std::uint64_t size() const noexcept { return size_; }

  // Reads bytes offset to offset + length - 1 (cut at the file's end) from
  // the file. A file that has shrunk since it was opened leaves the rest as
  // it was. FileError on a failed read.
  void Load(std::uint64_t offset, std::uint64_t length);
  // Reads the whole file and closes it: nothing is given back after that,
  // and the file may then be replaced (which Windows refuses while it is
  // open).
  void LoadAll();
  // Closes the file, keeping what is loaded: nothing more is loaded or
  // given back after that, and the file may be replaced.
  void Close() noexcept;
  // Gives back the memory of the whole pages inside the range; they are
  // loaded again before they are read again. Bytes before keep() are never
  // given back.
  void Release(std::uint64_t offset, std::uint64_t length) noexcept;
  // Keeps the first `bytes` bytes (an archive's header and entry table)
  // whatever is released.
  void Keep(std::uint64_t bytes) noexcept { kept_ = bytes; }
  std::uint64_t keep() const noexcept { return kept_; }

 private:
  std::string path_;
  std::string procName_;
  std::intptr_t handle_ = -1;
  std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t reserved_ = 0;
  std::uint64_t kept_ = 0;
};

}  // namespace zorvik::fileio
