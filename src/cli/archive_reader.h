#pragma once
// One archive opened for reading: its bytes in memory and its entry table
// read, its members checked or decoded one at a time, so that no more than
// one member is ever held at once. Every failure is thrown as a CliError
// naming the archive and, for a member, its index.

#include <cstddef>
#include <string>
#include <vector>

#include "codec/bytes.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {

class ArchiveReader {
 public:
  // Reads the whole file and its entry table.
  explicit ArchiveReader(std::string path);

  const std::string& path() const noexcept { return path_; }
  const std::vector<PosEntry>& entries() const noexcept { return *entries_; }
  std::size_t size() const noexcept { return entries_->size(); }

  // Decodes member i without keeping its bytes.
  void Check(std::size_t i);
  // Decodes member i into out (exactly its decoded size).
  void Decode(std::size_t i, ByteArray& out);

 private:
  std::string path_;
  ByteArray bytes_;
  clsLS11 codec_;
  const std::vector<PosEntry>* entries_ = nullptr;
};

}  // namespace zorvik::cli
