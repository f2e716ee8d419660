#include "common/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <exception>
#include <thread>
#include <utility>

#include "common/file_io_platform.h"
#include "common/platform.h"

namespace zorvik::fileio {

namespace {

std::error_code Errno(int error) { return {error, std::generic_category()}; }

// Eight hex digits that differ from call to call and from process to process.
std::string RandomSuffix() {
  static std::mt19937_64 engine{std::random_device{}() ^ (std::uint64_t(platform::ProcessId()) << 32)};
  char text[17];
  std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(engine() & 0xFFFFFFFFu));
  return text;
}

// The start of name, at most 200 bytes, not cut inside a UTF-8 character.
std::string ShortStem(const std::string& name) {
  std::size_t n = std::min<std::size_t>(name.size(), 200);
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

// The folder part of a path, its last separator included; "" for none.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = platform::LastSeparator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The largest piece one read or write call moves.
constexpr std::size_t kChunk = std::size_t{1} << 30;

}  // namespace

namespace detail {

const char* ErrnoReason(int error) {
  switch (error) {
    case ENOENT: return "ファイルまたはフォルダーが見つかりません。";
    case ENOTDIR: return "パスの途中にフォルダーでないものがあります。";
    case EACCES:
    case EPERM: return "アクセスが拒否されました。";
    case ENOSPC: return "ディスクの空き容量が不足しています。";
#ifdef EDQUOT
    case EDQUOT: return kReasonQuota;
#endif
    case EROFS: return "読み取り専用のファイル システムです。";
    case EISDIR: return "フォルダーです。";
    case EEXIST: return "同じ名前のファイルまたはフォルダーが既にあります。";
    case ENAMETOOLONG: return "名前が長すぎます。";
    case EIO: return "入出力エラーが発生しました。";
    case EFBIG: return "ファイルが大きすぎます。";
#ifdef ELOOP
    case ELOOP: return kReasonTooManyLinks;
#endif
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return "ファイルは使用中です。";
    case EMFILE:
    case ENFILE: return "開いているファイルが多すぎます。";
    case ENOMEM: return "メモリが不足しています。";
    case EINVAL: return "名前が正しくありません。";
    default: return nullptr;
  }
}

}  // namespace detail

std::string ReasonText(std::error_code code) {
  if (code.category() == std::generic_category())
    if (const char* text = detail::ErrnoReason(code.value())) return text;
  if (code.category() == std::system_category()) return platform::SystemReason(code.value());
  return code.message();
}

std::string FileErrorDescription(std::string_view action, const std::string& path, std::error_code code,
                                 std::string_view reason) {
  std::string text = "「" + path + "」";
  text += action;
  text += "。";
  text += reason.empty() ? ReasonText(code) : std::string(reason);
  return text;
}

Failure FileFailure(const std::string& procName, std::string_view action, const std::string& path,
                    std::error_code code, std::string_view reason) {
  return Failure(FailureKind::FileError, procName, FileErrorDescription(action, path, code, reason), path, code);
}

bool HasNul(const std::string& path) noexcept { return path.find('\0') != std::string::npos; }

// ---- Reading ---------------------------------------------------------------

std::intptr_t OpenRegularForReading(const std::string& path, const std::string& procName, std::int64_t& size) {
  auto fail = [&](std::error_code code, std::string_view reason = {}) -> Failure {
    return FileFailure(procName, kActionRead, path, code, reason);
  };
  if (path.empty()) throw fail(Errno(ENOENT));
  if (!platform::IsSystemName(path)) throw fail(Errno(EINVAL));
  platform::Handle handle = platform::kNoHandle;
  if (const std::error_code error = platform::OpenForReading(path, handle)) throw fail(error);
  struct Closer {
    platform::Handle handle;
    ~Closer() {
      if (handle != platform::kNoHandle) platform::Close(handle);
    }
  } closer{handle};
  bool regular = false;
  if (const std::error_code error = platform::SizeOf(handle, size, regular)) throw fail(error);
  if (!regular) throw fail(Errno(EINVAL), detail::kReasonNotRegular);
  // File lengths are 32-bit signed counts.
  if (size > std::numeric_limits<std::int32_t>::max()) throw fail(Errno(EFBIG));
  closer.handle = platform::kNoHandle;
  return handle;
}

ByteArray ReadWholeFile(const std::string& path, const std::string& procName) {
  auto fail = [&](std::error_code code, std::string_view reason = {}) -> Failure {
    return FileFailure(procName, kActionRead, path, code, reason);
  };
  std::int64_t size = 0;
  const platform::Handle handle = OpenRegularForReading(path, procName, size);
  struct Closer {
    platform::Handle handle;
    ~Closer() { platform::Close(handle); }
  } closer{handle};

  // The reported size is where reading starts, not where it stops: files
  // of /proc report 0 and have content, and a file may grow while it is
  // read. The read goes on to the end, within the size cap.
  constexpr std::size_t kMost = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  ByteArray data;
  try {
    data.resize(static_cast<std::size_t>(size));
    AdviseLargePages(data);  // read once from end to end
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::OutOfMemory, procName);
  }
  std::size_t done = 0;
  for (;;) {
    if (done == data.size()) {
      // Full: one byte more tells whether the file goes on, before the
      // array grows (and copies) for a read that most often finds the end.
      std::uint8_t probe = 0;
      std::size_t got = 0;
      if (const std::error_code error = platform::ReadSome(handle, &probe, 1, got)) throw fail(error);
      if (got == 0) break;
      // Full at the cap: one more byte would pass it.
      if (data.size() >= kMost) throw fail(Errno(EFBIG));
      try {
        data.resize(std::min(kMost, std::max<std::size_t>(data.size() * 2, 64 << 10)));
      } catch (const std::bad_alloc&) {
        throw Failure(FailureKind::OutOfMemory, procName);
      }
      data[done++] = probe;
      continue;
    }
    std::size_t got = 0;
    if (const std::error_code error =
            platform::ReadSome(handle, data.data() + done, std::min(data.size() - done, kChunk), got))
      throw fail(error);
    if (got == 0) break;
    done += got;
  }
  data.resize(done);
  return data;
}

// ---- Atomic replacement ------------------------------------------------------

AtomicFile::AtomicFile(const std::string& target, bool replaceExisting, std::string procName)
    : shownPath_(target), procName_(std::move(procName)), replaceExisting_(replaceExisting) {
  CheckTarget();
  CreateTemporary();
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : shownPath_(std::move(other.shownPath_)),
      lock_(std::move(other.lock_)),
      old_(other.old_),
      id_(other.id_),
      temp_(std::exchange(other.temp_, std::string())),
      procName_(std::move(other.procName_)),
      replaceExisting_(other.replaceExisting_),
      replacing_(other.replacing_),
      flushPending_(other.flushPending_),
      handle_(std::exchange(other.handle_, platform::kNoHandle)),
      committed_(other.committed_),
      written_(other.written_) {}

AtomicFile::~AtomicFile() {
  if (handle_ != platform::kNoHandle) platform::Close(handle_);
  if (!committed_ && !temp_.empty()) platform::RemoveFile(temp_);
}

void AtomicFile::Fail(std::error_code code, std::string_view reason) const {
  throw FileFailure(procName_, kActionWrite, shownPath_, code, reason);
}

void AtomicFile::CheckTarget() {
  if (shownPath_.empty()) Fail(Errno(ENOENT));
  if (!platform::IsSystemName(shownPath_)) Fail(Errno(EINVAL));
  platform::Target target;
  if (const std::error_code error = platform::Inspect(shownPath_, target)) Fail(error);
  using Kind = platform::Target::Kind;
  if (target.kind == Kind::Missing) return;  // a new file; a missing folder shows when the temporary is created
  // A link is not replaced and not followed: writing through it would change
  // a file outside the folder the caller named.
  if (target.kind == Kind::Link) Fail(Errno(EINVAL), detail::kReasonLink);
  if (target.kind == Kind::Folder) Fail(Errno(EISDIR));
  if (target.kind != Kind::Regular) Fail(Errno(EINVAL), detail::kReasonNotRegular);
  if (!replaceExisting_) Fail(Errno(EEXIST));
  if (target.readOnly) Fail(Errno(EACCES), detail::kReasonReadOnly);
  replacing_ = true;
  old_ = target;
  if (const std::error_code error = platform::CheckWritable(shownPath_)) Fail(error);
}

void AtomicFile::CreateTemporary() {
  // Beside the target, hidden on Linux, and short enough for any name the
  // target may have.
  const std::string folder = FolderPart(shownPath_);
  // Held until the file is in place or its temporary gone: no other run
  // writes here meanwhile, and no other run's clean-up takes the temporary
  // for a dead run's.
  lock_ = FolderLock::Take(folder, procName_);
  const std::string stem = folder + ".~" + ShortStem(shownPath_.substr(folder.size())) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem + RandomSuffix();
    platform::Handle handle = platform::kNoHandle;
    const std::error_code error = platform::CreateNew(candidate, handle);
    if (!error) {
      handle_ = handle;
      temp_ = std::move(candidate);
      return;
    }
    if (error != std::errc::file_exists) Fail(error);
  }
  Fail(Errno(EEXIST));
}

void AtomicFile::Write(ByteSpan data) {
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t n = 0;
    if (const std::error_code error =
            platform::WriteSome(handle_, data.data() + done, std::min(data.size() - done, kChunk), n))
      Fail(error);
    done += n;
  }
  written_ += data.size();
}

void AtomicFile::Seal(bool begunOnly) {
  // A file that takes the place of an old one is on disk before the rename,
  // so that a crash leaves the old file or the whole new one. A new file is
  // not flushed by itself: a crash can cost only the new file, and flushing
  // every member of a large extraction in turn would cost far more time
  // than the rest of the work. In a batch, where the file system takes one
  // wait for all its files (kFlushesAtOnce), new files are begun too and
  // the batch waits once, so that a crash of the machine cannot leave some
  // of a new folder's files in place without their bytes.
  // The file keeps the mode, owner and group of the one it replaces.
  if (replacing_) platform::KeepModeAndOwner(handle_, old_);
  if (const std::error_code error = platform::IdOf(handle_, id_)) Fail(error);
  if (replacing_ || (begunOnly && platform::kFlushesAtOnce)) {
    if (const std::error_code error = begunOnly ? platform::BeginFlush(handle_) : platform::Flush(handle_))
      Fail(error);
    flushPending_ = begunOnly;
  }
  if (const std::error_code error = platform::Close(std::exchange(handle_, platform::kNoHandle))) Fail(error);
}

void AtomicFile::Commit() {
  Seal(false);
  if (const std::error_code error = platform::Rename(temp_, shownPath_, replaceExisting_)) Fail(error);
  committed_ = true;
  // Make the rename itself durable; the file is in place whatever this gives.
  if (replacing_) platform::FlushFolder(FolderPart(shownPath_));
}

namespace {

// Removes the files, on several threads when there are many: removing a
// file that held data waits on the file system's journal, and the waits of
// several threads overlap. The first failure, with its path; none: empty.
std::pair<std::string, std::error_code> RemoveAll(const std::vector<const std::string*>& paths) {
  constexpr std::size_t kPerThread = 256;
  const std::size_t threads = std::min<std::size_t>(4, paths.size() / kPerThread);
  std::mutex mutex;
  std::pair<std::string, std::error_code> first;
  auto removeFrom = [&](std::size_t start, std::size_t step) {
    for (std::size_t i = start; i < paths.size(); i += step)
      if (const std::error_code error = platform::Remove(*paths[i])) {
        std::lock_guard<std::mutex> guard(mutex);
        if (!first.second) first = {*paths[i], error};
      }
  };
  std::vector<std::thread> helpers;
  try {
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(removeFrom, t, threads);
  } catch (const std::exception&) {
    // Fewer helpers: what they would have removed is removed here.
  }
  const std::size_t started = helpers.size() + 1;
  removeFrom(0, started == threads ? threads : 1);
  for (std::thread& helper : helpers) helper.join();
  return first;
}

constexpr char kReasonMixed[] =
    "名前の変更が途中で失敗し、元に戻せませんでした。フォルダーには古いファイルと新しいファイルが混在しています。"
    "同じ処理をもう一度実行してください。";
constexpr char kReasonOldCopy[] = "置き換えた古いファイルを削除できません。次の実行で削除されます。";

}  // namespace

namespace {
// A background wait begins after this many files begun, or bytes written
// (FileBatch::Add).
constexpr std::size_t kFilesPerBackgroundFlush = 64;
constexpr std::uint64_t kBytesPerBackgroundFlush = std::uint64_t{32} << 20;
}  // namespace

void FileBatch::Add(AtomicFile&& file) {
  // The first few replacing files are flushed each by itself, as a single
  // file would be: a wait for the whole file system costs more than a few
  // files' flushes. A new file is put on disk by the batch's one wait where
  // that costs one wait for all (AtomicFile::Seal), so that a crash of the
  // machine cannot leave a new member named in place without its bytes.
  constexpr std::size_t kFlushedAlone = 4;
  file.Seal(file.replacing_ ? ++replacing_ > kFlushedAlone : true);
  files_.push_back(std::move(file));
  if (platform::kFlushesAtOnce && files_.back().flushPending_) {
    bytesSinceFlush_ += files_.back().written_;
    if (++sinceFlush_ >= kFilesPerBackgroundFlush || bytesSinceFlush_ >= kBytesPerBackgroundFlush) FlushInBackground();
  }
}

void FileBatch::FlushInBackground() {
  // One wait at a time: the next begins once the last has ended.
  if (flusher_.joinable()) {
    if (!flusherDone_->load(std::memory_order_acquire)) return;
    flusher_.join();
  }
  sinceFlush_ = 0;
  bytesSinceFlush_ = 0;
  flusherDone_->store(false, std::memory_order_relaxed);
  try {
    flusher_ = std::thread([folder = FolderPart(files_.back().shownPath_), done = flusherDone_] {
      (void)platform::FinishFlushes(folder);
      done->store(true, std::memory_order_release);
    });
  } catch (const std::exception&) {
    // No thread: the commit's wait does it all.
  }
}

FileBatch::~FileBatch() {
  if (flusher_.joinable()) flusher_.join();
}

void FileBatch::Commit() {
  if (flusher_.joinable()) flusher_.join();
  if (files_.empty()) return;
  // The flushes of the replacing files past the first few were begun as
  // each was written; one wait per file system puts them all on disk before
  // any takes its old file's place. Waiting for each file in turn would cost a disk round trip (on a
  // journalling file system, a journal commit) per file.
  std::string flushed;
  bool anyFlushed = false;
  for (AtomicFile& f : files_) {
    if (!f.flushPending_) continue;
    std::string folder = FolderPart(f.shownPath_);
    if (anyFlushed && folder == flushed) continue;
    if (const std::error_code error = platform::FinishFlushes(folder)) f.Fail(error);
    flushed = std::move(folder);
    anyFlushed = true;
  }
  // The journal, for a batch of more than one file in one folder (a single
  // rename cannot be cut in half, and its temporary is a dead run's for the
  // next run to remove).
  const std::string folder = FolderPart(files_.front().shownPath_);
  std::string journal;
  bool durable = false;  // the journal is on disk: the renames are made so too before it goes
  if (files_.size() > 1 && std::all_of(files_.begin(), files_.end(), [&](const AtomicFile& f) {
        return FolderPart(f.shownPath_) == folder && f.lock_.held();
      })) {
    std::vector<detail::JournalEntry> entries;
    entries.reserve(files_.size());
    for (const AtomicFile& f : files_)
      entries.push_back({f.replacing_, f.id_, f.temp_.substr(folder.size()), f.shownPath_.substr(folder.size())});
    // On disk before the first rename when old files are replaced, or when
    // the new files are on disk already (so that after a crash of the
    // machine the next run finds the batch and undoes it whole); otherwise
    // a killed run's journal is still there for the next run.
    const bool replacesAny = std::any_of(files_.begin(), files_.end(), [](const AtomicFile& f) { return f.replacing_; });
    durable = replacesAny || platform::kFlushesAtOnce;
    if (const std::error_code error = detail::WriteJournal(folder, entries, durable)) files_.front().Fail(error);
    journal = detail::JournalPath(folder);
  }
  // swapped[i]: file i took its old file's place by exchanging names, so the
  // old file now sits at the temporary's name.
  std::vector<bool> swapped(files_.size(), false);
  std::size_t i = 0;
  std::error_code error;
  for (; i < files_.size(); ++i) {
    AtomicFile& f = files_[i];
    if (f.replacing_) {
      error = platform::Exchange(f.temp_, f.shownPath_);
      if (!error) {
        swapped[i] = true;
        continue;
      }
      // Only a file system that cannot exchange names renames over the old
      // file; any other refusal is the batch's failure.
      if (error != std::errc::invalid_argument && error != std::errc::function_not_supported &&
          error != std::errc::operation_not_supported)
        break;
      error.clear();
    }
    // A new file, or a file system that cannot exchange names.
    if ((error = platform::Rename(f.temp_, f.shownPath_, f.replaceExisting_))) break;
    f.committed_ = true;
  }
  if (error) {
    // Put back what was renamed, latest first; the temporaries that are
    // left go with their files. An old file renamed over is gone: the
    // folder stays mixed, and the journal stays for the next run to finish.
    bool putBack = true;
    for (std::size_t k = i; k-- > 0;) {
      AtomicFile& f = files_[k];
      if (swapped[k]) {
        putBack = !platform::Exchange(f.temp_, f.shownPath_) && putBack;
      } else if (!f.replacing_) {
        putBack = !platform::Remove(f.shownPath_) && putBack;
        f.committed_ = false;
        f.temp_.clear();
      } else {
        putBack = false;
      }
    }
    if (!putBack) {
      for (AtomicFile& f : files_) f.committed_ = true;  // the next run needs the temporaries the journal names
      files_[i].Fail(MakeBatchError(BatchError::Mixed, error), kReasonMixed);
    }
    if (!journal.empty()) {
      platform::RemoveFile(journal);
      platform::FlushFolder(folder);
    }
    files_[i].Fail(error);
  }
  bool replaced = false;
  std::vector<const std::string*> oldFiles;
  for (std::size_t k = 0; k < files_.size(); ++k) {
    if (swapped[k]) oldFiles.push_back(&files_[k].temp_);
    files_[k].committed_ = true;
    replaced = replaced || files_[k].replacing_;
  }
  const auto [kept, why] = RemoveAll(oldFiles);
  replacing_ = 0;
  if (!kept.empty()) {
    // The new files are in place; the journal stays, so that the next run
    // removes the old copy.
    platform::FlushFolder(folder);
    const Failure failure(FailureKind::FileError, files_.front().procName_,
                          FileErrorDescription(kActionRemove, kept, why, kReasonOldCopy), kept,
                          MakeBatchError(BatchError::OldCopyKept, why));
    files_.clear();
    throw failure;
  }
  if (replaced || durable) platform::FlushFolder(FolderPart(files_.back().shownPath_));
  if (!journal.empty()) platform::RemoveFile(journal);
  files_.clear();
}

NewFolders::~NewFolders() {
  std::error_code ec;
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) std::filesystem::remove(platform::ToPath(*it), ec);
}

void WriteFileAtomic(const std::string& target, ByteSpan data, bool replaceExisting, const std::string& procName) {
  AtomicFile file(target, replaceExisting, procName);
  file.Write(data);
  file.Commit();
}

}  // namespace zorvik::fileio
