#include "app/extraction.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/FileSystemObject.h"
#include "common/file_io.h"
#include "common/modCommon.h"
#include "common/platform.h"

namespace zorvik::roads {
namespace {

namespace fs = std::filesystem;

// The folder and those of its parents that are not folders yet, the folder
// first. A file where the folder belongs counts as missing: making the
// folder then fails and says so.
std::vector<fs::path> MissingFolders(const fs::path& folder) {
  const FileSystemObject fso;
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty() && !fso.FolderExists(platform::FromPath(at)); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  return missing;
}

template <class Body>
void ForEachBatch(MemberSource& members, const std::vector<MemberRun>& runs, Body&& body) {
  for (const MemberRun& run : runs) {
    for (std::size_t i = run.first; i <= run.last;) {
      const std::size_t n = members.Load(i, run.last);
      body(i, n);
      i += n;
    }
  }
}

bool AnyMemberFileExists(const ExtractionPlan& plan) {
  const FileSystemObject fso;
  if (plan.indexFile && fso.FileExists(platform::FromPath(plan.layout.indexPath()))) return true;
  for (const MemberRun& run : plan.runs)
    for (std::size_t i = run.first; i <= run.last; ++i)
      if (fso.FileExists(platform::FromPath(plan.layout.memberPath(static_cast<std::int32_t>(i))))) return true;
  return false;
}

// True when the file at path holds exactly bytes. A file that cannot be read
// does not: nothing shows that it holds them.
bool SameBytes(const std::string& path, ByteSpan bytes) {
  std::error_code error;
  if (fs::file_size(platform::ToPath(path), error) != bytes.size() || error) return false;
  try {
    const ByteArray old = files::ReadWholeFile(path, GStr_ProcName);
    return std::equal(old.begin(), old.end(), bytes.begin(), bytes.end());
  } catch (const Failure&) {
    return false;
  }
}

// Files in place whose bytes differ from what the extraction writes: member
// files, and the index file (a member line added by hand is work as well).
// Every member is decoded on the way, which checks the archive as Check
// does.
std::size_t CountEditedMembers(const ExtractionPlan& plan, MemberSource& members, ByteSpan index) {
  const FileSystemObject fso;
  std::size_t edited = 0;
  ForEachBatch(members, plan.runs, [&](std::size_t first, std::size_t n) {
    for (std::size_t i = first; i < first + n; ++i) {
      const std::string path = platform::FromPath(plan.layout.memberPath(static_cast<std::int32_t>(i)));
      if (fso.FileExists(path) && !SameBytes(path, members.Member(i))) ++edited;
    }
  });
  const std::string indexPath = platform::FromPath(plan.layout.indexPath());
  if (plan.indexFile && fso.FileExists(indexPath) && !SameBytes(indexPath, index)) ++edited;
  return edited;
}

}  // namespace

std::vector<MemberRun> AllMembers(std::size_t count) {
  if (count == 0) return {};
  return {MemberRun{0, count - 1}};
}

ArchiveMembers::ArchiveMembers(const std::vector<PosEntry>& entries, Decode decode, CheckAll check,
                               std::int64_t batchBytes)
    : entries_(entries), decode_(std::move(decode)), check_(std::move(check)), batchBytes_(batchBytes) {}

std::size_t ArchiveMembers::Load(std::size_t first, std::size_t last) {
  if (!batch_.empty() && first >= batchStart_ && first < batchStart_ + batch_.size())
    return std::min(batchStart_ + batch_.size(), last + 1) - first;
  const std::size_t n =
      std::min(files::BatchFrom(entries_, first, files::BatchUse::Decoding, batchBytes_), last + 1 - first);
  batch_.clear();
  batch_.resize(n);
  batchStart_ = first;
  try {
    decode_(first, batch_);
  } catch (...) {
    batch_.clear();
    throw;
  }
  return n;
}

bool Extract(const ExtractionPlan& plan, MemberSource& members, const ExtractionHooks& hooks) {
  GStr_ProcName = "Sub_PutDecodeData";
  const files::ExtractionLayout& layout = plan.layout;
  const std::string shown = layout.folder.empty() ? std::string(".") : platform::FromPath(layout.folder);
  // No other run writes into the folder meanwhile; one cut off there is
  // finished or undone first.
  const fileio::FolderLock lock = fileio::FolderLock::Take(shown, GStr_ProcName);
  if (hooks.refuse) hooks.refuse();

  std::size_t chosen = 0;
  std::uint64_t memberBytes = 0;
  std::vector<std::uint64_t> sizes;
  for (const MemberRun& run : plan.runs) {
    chosen += run.last - run.first + 1;
    for (std::size_t i = run.first; i <= run.last; ++i) {
      sizes.push_back(members.SizeOf(i));
      memberBytes += sizes.back();
    }
  }
  const ByteArray index = plan.indexFile ? files::IndexFileBytes(layout, members.size()) : ByteArray();
  if (plan.indexFile) sizes.push_back(index.size());
  const std::vector<fs::path> missing = MissingFolders(layout.folder);
  // Nothing is written unless it all fits, and an archive too large to store
  // is refused before its members are decoded even once.
  CheckFreeSpace(shown, sizes, shown, missing.size());

  // A broken archive writes nothing: every member decodes before the first
  // file is written. When member files are in place, the decoding that
  // compares them with the members is that check.
  if (hooks.askReplaceEdited && AnyMemberFileExists(plan)) {
    const std::size_t edited = CountEditedMembers(plan, members, index);
    if (edited > 0 && !hooks.askReplaceEdited(edited)) return false;
    // The rest of the road reports as it does when nothing was asked.
    GStr_ProcName = "Sub_PutDecodeData";
  } else {
    members.Check();
  }

  fileio::NewFolders made;
  const FileSystemObject fso;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    fso.CreateFolder(platform::FromPath(*it));
    made.Made(platform::FromPath(*it));
  }
  // Every file goes to a temporary name first, and all of them into place
  // together once the last is written. The old index file stays until the
  // new one replaces it; one that cannot be replaced stops the road here,
  // before any member file is written.
  fileio::FileBatch batch;
  std::optional<fileio::AtomicFile> indexFile;
  if (plan.indexFile)
    indexFile.emplace(platform::FromPath(layout.indexPath()), hooks.replaceExisting, GStr_ProcName);
  if (hooks.started) hooks.started(chosen, memberBytes);
  std::size_t done = 0;
  std::uint64_t written = 0;
  ForEachBatch(members, plan.runs, [&](std::size_t first, std::size_t n) {
    for (std::size_t i = first; i < first + n; ++i) {
      const ByteSpan bytes = members.Member(i);
      GSub_SaveFile(bytes, platform::FromPath(layout.memberPath(static_cast<std::int32_t>(i))), kFalse, &batch,
                    hooks.replaceExisting);
      written += bytes.size();
      if (hooks.step) hooks.step(++done, written);
    }
  });
  members.Release();
  if (indexFile) {
    indexFile->Write(index);
    batch.Add(std::move(*indexFile));
  }
  batch.Commit();
  made.Keep();
  return true;
}

}  // namespace zorvik::roads
