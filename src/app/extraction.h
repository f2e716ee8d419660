#pragma once
// The extraction road, one for the window and zorvik-cli: an archive's
// members (all of them, or those chosen) and the index file go into the
// extraction folder, all files into place together or none. The front ends
// differ only in their hooks: the window's question before replacing edited
// files, the command line's checks of -f, its progress and its choice of
// members.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "app/archive_files.h"
#include "base/bytes.h"
#include "codec/clsLS11.h"

namespace zorvik::roads {

// Members first to last, both included.
struct MemberRun {
  std::size_t first = 0;
  std::size_t last = 0;
};

// Every member of an archive of `count` members, as one run (none when the
// archive has no member).
std::vector<MemberRun> AllMembers(std::size_t count);

// Where the members come from: an archive decoded a batch at a time, or a
// member list already in memory.
class MemberSource {
 public:
  virtual ~MemberSource() = default;
  virtual std::size_t size() const = 0;
  // Member i's decoded size.
  virtual std::uint64_t SizeOf(std::size_t i) const = 0;
  // Makes members from first on ready, one batch of them and none past
  // last; returns how many (at least one). They stay until the next Load.
  virtual std::size_t Load(std::size_t first, std::size_t last) = 0;
  // Member i's bytes, once loaded.
  virtual ByteSpan Member(std::size_t i) const = 0;
  // Checks every member, keeping none: a source that cannot give them all
  // fails here, before anything is written.
  virtual void Check() {}
  // Drops what Load holds, once the last member is written.
  virtual void Release() {}
};

// An archive's members, decoded in the window's batches (files::BatchFrom).
// decode(first, outs) decodes members first to first + outs.size() - 1 and
// check() the whole archive (none: not checked before the writing, which
// then finds a member that does not decode); each front end wraps the codec's calls in its
// own failure handling. A batch that is asked again is not decoded again.
// A batch holds at most batchBytes of decoded bytes (one member at least).
class ArchiveMembers : public MemberSource {
 public:
  using Decode = std::function<void(std::size_t first, std::span<ByteArray> outs)>;
  using CheckAll = std::function<void()>;
  ArchiveMembers(const std::vector<PosEntry>& entries, Decode decode, CheckAll check,
                 std::int64_t batchBytes = files::kBatchBytes);

  std::size_t size() const override { return entries_.size(); }
  std::uint64_t SizeOf(std::size_t i) const override { return static_cast<std::uint64_t>(entries_[i].DecSize); }
  std::size_t Load(std::size_t first, std::size_t last) override;
  ByteSpan Member(std::size_t i) const override { return batch_[i - batchStart_]; }
  void Check() override {
    if (check_) check_();
  }
  void Release() override { batch_ = std::vector<ByteArray>(); }

 private:
  const std::vector<PosEntry>& entries_;
  Decode decode_;
  CheckAll check_;
  std::int64_t batchBytes_;
  std::vector<ByteArray> batch_;
  std::size_t batchStart_ = 0;
};

// A member list in memory: one batch.
class ListedMembers : public MemberSource {
 public:
  explicit ListedMembers(const MemberList& members) : members_(members) {}
  std::size_t size() const override { return members_.size(); }
  std::uint64_t SizeOf(std::size_t i) const override { return members_[i].Data.size(); }
  std::size_t Load(std::size_t first, std::size_t last) override { return last + 1 - first; }
  ByteSpan Member(std::size_t i) const override { return members_[i].Data; }

 private:
  const MemberList& members_;
};

// What is extracted, and where.
struct ExtractionPlan {
  files::ExtractionLayout layout;
  std::vector<MemberRun> runs;  // the members written, in table order
  bool indexFile = true;        // the index file too (it lists every member)
};

struct ExtractionHooks {
  // Whether an existing file may be replaced (the command line's -f; the
  // window always replaces).
  bool replaceExisting = true;
  // Runs first, before anything is weighed or written: a front end's own
  // refusals (the command line's checks of each target).
  std::function<void()> refuse;
  // The question before replacing member files whose bytes differ from the
  // members: called with their count (never 0) once the archive is known to
  // decode and before anything is written; false stops the road, and nothing
  // is written. Without it nothing is compared.
  std::function<bool(std::size_t edited)> askReplaceEdited;
  // Progress: once, when the writing starts (members, bytes), and after each
  // member (members done, their bytes).
  std::function<void(std::size_t members, std::uint64_t bytes)> started;
  std::function<void(std::size_t done, std::uint64_t bytes)> step;
};

// The road (Sub_PutDecodeData's steps): weighs the files against the free
// bytes and inodes of the folder's file system, checks the members (or
// compares them with the files in place and asks), makes the folders that
// are missing, writes every member file and the index file to temporaries
// and puts them in place together. A failure throws Failure (a file error
// names its path; NoSpaceFailure for what does not fit) or whatever the
// source throws; the folder is then as it was, and folders made are removed.
// Returns false when askReplaceEdited said no.
bool Extract(const ExtractionPlan& plan, MemberSource& members, const ExtractionHooks& hooks);

}  // namespace zorvik::roads
