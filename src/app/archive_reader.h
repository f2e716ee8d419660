#pragma once
// One archive opened for reading: its entry table read, its members checked
// or decoded a batch at a time on the codec's threads, in the window's
// batches (files::BatchFrom). Only the header, the entry table and the
// streams of the batch at hand are in memory: a member's stream is read from
// the file when it is decoded and given back after, so a command's memory is
// that of one batch, whatever the archive's size. Every
// failure is thrown as a CliError naming the archive and, for a member, its
// index, in the user's terms (app/messages.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/archive_files.h"
#include "base/bytes.h"
#include "base/progress.h"
#include "codec/clsLS11.h"
#include "common/sparse_file.h"

namespace zorvik::cli {

class ArchiveReader {
 public:
  // Reads the file's header and entry table; decodes on `threads` threads
  // (0: one per core).
  explicit ArchiveReader(std::string path, unsigned threads = 0);

  const std::string& path() const noexcept { return path_; }
  const std::vector<PosEntry>& entries() const noexcept { return header_->entries(); }
  std::size_t size() const noexcept { return header_->size(); }
  // The whole file, read on the first call (for the calls that need every
  // byte: a rebuild on this archive, its layout).
  ByteSpan bytes() const;
  std::uint64_t fileSize() const noexcept { return file_->size(); }
  const ArchiveHeader& header() const noexcept { return *header_; }
  // Member i's coded stream, read from the file; empty when it reaches past
  // the end of the file.
  ByteSpan stream(std::size_t i) const;

  // The members from first on that make one batch: at least one.
  std::size_t BatchFrom(std::size_t first, files::BatchUse use) const { return files::BatchFrom(entries(), first, use); }
  // The decoded sizes of members first to first + count - 1, added up.
  std::uint64_t DecodedBytes(std::size_t first, std::size_t count) const;
  // Counts the decoded bytes of Check and Decode as they are produced.
  const std::shared_ptr<Progress>& progress() const noexcept { return progress_; }
  // Decodes members first to first + count - 1 without keeping their bytes.
  void Check(std::size_t first, std::size_t count);
  // Decodes members first to first + outs.size() - 1 into outs.
  void Decode(std::size_t first, std::span<ByteArray> outs);
  // For each member, the member of this archive whose decoded bytes are its
  // own, or -1, a batch at a time for members not in memory
  // (clsLS11::MatchBaseRange): members first to first + count - 1 decoded,
  // found updated; with stats, their streams' statistics added to it in the
  // same reading.
  void Match(std::size_t first, std::size_t count, std::span<const clsLS11::MemberKey> keys,
             const std::function<bool(std::size_t, ByteSpan)>& same, std::vector<std::int64_t>& found,
             std::vector<StreamStats>* stats = nullptr);
  // The statistics of the streams of members first to first + count - 1,
  // walked on walker's threads.
  std::vector<StreamStats> Stats(const clsLS11& walker, std::size_t first, std::size_t count);
  // The file's bytes with offset to offset + length - 1 read (the rest as
  // far as it has been read): for a look at a few bytes.
  ByteSpan BytesWith(std::uint64_t offset, std::uint64_t length);
  // Bytes offset to offset + length - 1 of the file handed to write in
  // pieces, each read just before and given back after.
  void Copy(std::uint64_t offset, std::uint64_t length, const std::function<void(ByteSpan)>& write);
  // Lets go of the file (which Windows keeps from being replaced while it is
  // open); nothing more is read from it.
  void Close() noexcept { file_->Close(); }

 private:
  // Reads (or gives back) the streams of members first to first + count - 1.
  void LoadStreams(std::size_t first, std::size_t count);
  void ReleaseStreams(std::size_t first, std::size_t count) noexcept;

  std::string path_;
  std::unique_ptr<fileio::SparseFile> file_;
  // bytes() and stream() may be called from several threads at once (diff
  // compares members on several); Check and Decode, which give streams back,
  // may not.
  mutable std::once_flag wholeOnce_;
  mutable std::atomic<bool> whole_{false};  // every byte of the file is read
  mutable std::mutex loading_;
  std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
  clsLS11 codec_;
  std::optional<ArchiveHeader> header_;  // read by the constructor
};

}  // namespace zorvik::cli
