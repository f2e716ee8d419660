#pragma once
// Whole-file reading and atomic replacement, and the Japanese wording of the
// file system's refusals: the checks, their order, the read and write loops
// and the size cap, over the primitives of common/platform.h.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/failure.h"
#include "common/platform.h"

namespace zorvik::fileio {

// What was being attempted, as the verb phrase of a file-error sentence:
// 「path」<action>。<reason>
inline constexpr std::string_view kActionRead = "を読み込めません";
inline constexpr std::string_view kActionWrite = "に書き込めません";
inline constexpr std::string_view kActionCreateFolder = "というフォルダーを作成できません";
inline constexpr std::string_view kActionRemove = "を削除できません";

// What went wrong in a batch of renames or with a folder's lock, as error
// codes of the file layer's own category; the system's reason, where there
// is one, travels in the same code. Their message() is the English sentence
// the command line prints; the Japanese descriptions are the file-error
// sentences of the failures that carry them.
enum class BatchError {
  FolderBusy = 1,  // another run holds the folder
  Mixed,           // a rename failed part way and could not all be put back
  OldCopyKept,     // a replaced file's old copy could not be removed
};
const std::error_category& BatchCategory() noexcept;
std::error_code MakeBatchError(BatchError error, std::error_code cause = {});

// What a run found and put right in a folder it was about to write into:
// the renames of a run that was cut off, finished or undone, and the
// temporary files of runs that died.
struct RecoveryNotice {
  enum class Outcome { None, Finished, Undone };
  std::string folder;  // as the run named it
  Outcome outcome = Outcome::None;
  std::size_t files = 0;        // files of the interrupted batch
  std::size_t temporaries = 0;  // temporary files removed
};
// Where such a notice goes: the front end shows it as one line (the window
// a message, the command line standard error). Without one, recovery is
// silent.
void SetRecoveryReporter(std::function<void(const RecoveryNotice&)> reporter);

// One run's hold on a folder it writes into: while it lasts no other
// process that takes it writes there. Taking it puts the folder right first
// (RecoveryNotice). Holds of one process on one folder are shared, so any
// number of files and batches of a run may take it. A folder that does not
// exist yet is not held (there is nothing in it to protect); the first file
// written there takes it.
class FolderLock {
 public:
  FolderLock() = default;
  // Waits a little (two seconds) for another run to let go, then fails:
  // FileError with BatchError::FolderBusy.
  static FolderLock Take(const std::string& folder, const std::string& procName);
  bool held() const noexcept { return held_ != nullptr; }
  struct Held;

 private:
  std::shared_ptr<Held> held_;
};

// The reason for an error code in Japanese; the system's own text for codes
// without a Japanese wording. errno values (generic category) read the same
// on every platform; on Windows the system category holds Win32 error codes,
// and those that mean the same get the same words.
std::string ReasonText(std::error_code code);

// 「path」<action>。<reason>; reason empty: ReasonText(code).
std::string FileErrorDescription(std::string_view action, const std::string& path, std::error_code code,
                                 std::string_view reason = {});

// A FileError failure with that description, the path and the code.
Failure FileFailure(const std::string& procName, std::string_view action, const std::string& path,
                    std::error_code code, std::string_view reason = {});

// True when the path holds a NUL byte, which no system call can take.
bool HasNul(const std::string& path) noexcept;

// Opens an existing regular file for reading, with ReadWholeFile's checks
// and failures; size is the size it reports. The caller closes the handle
// (a descriptor on POSIX, a HANDLE on Win32).
std::intptr_t OpenRegularForReading(const std::string& path, const std::string& procName, std::int64_t& size);

// Reads a whole regular file. Failures: FileError naming path (missing, not a
// regular file, unreadable, 2 GiB or more), OutOfMemory.
ByteArray ReadWholeFile(const std::string& path, const std::string& procName);

// One atomic replacement of a file. The constructor checks the target and
// creates the temporary file beside it; Write appends to the temporary;
// Commit flushes it to disk and renames it over the target. A destroyed,
// uncommitted AtomicFile removes its temporary; the target is then as it was.
//
// The target is refused when it exists and is read-only (no write permission
// bit, whoever runs the program), is not a regular file (a folder, a device,
// a symbolic link, which is neither followed nor replaced), or cannot be
// written by this user; with replaceExisting false, when it exists at all.
// On Windows "read-only" is the read-only attribute, and a reparse point
// (symbolic link, junction) counts as a link.
class AtomicFile {
 public:
  AtomicFile(const std::string& target, bool replaceExisting, std::string procName);
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(ByteSpan data);
  void Commit();

 private:
  friend class FileBatch;
  [[noreturn]] void Fail(std::error_code code, std::string_view reason = {}) const;
  void CheckTarget();
  void CreateTemporary();
  // Flushes a file that takes an old one's place and closes the temporary;
  // begun only, when a batch finishes the flushes of all its files at once.
  void Seal(bool begunOnly);

  std::string shownPath_;  // the target as given, for messages and the calls
  FolderLock lock_;        // the target's folder, from the temporary's creation on
  platform::Target old_;   // the file it replaces
  platform::FileId id_;    // the temporary's identity, once sealed
  std::string temp_;
  std::string procName_;
  bool replaceExisting_;
  bool replacing_ = false;  // an old file is in place
  bool flushPending_ = false;  // its flush is begun only; the batch waits for it
  std::intptr_t handle_ = -1;  // a descriptor (POSIX) or a HANDLE (Win32); -1: none
  bool committed_ = false;
  std::uint64_t written_ = 0;  // bytes written to the temporary
};

// Files that go into place together or not at all. Each is written whole to
// its temporary and added; Commit then renames every temporary over its
// target, in the order added. A failing rename puts back the files renamed
// before it (the old file where one was, nothing where none was), and a
// batch destroyed uncommitted removes every temporary: either way the folder
// is as it was. Added files hold no open handle, so a batch may grow to any
// number of files.
//
// A crash cannot leave the folder half renamed: before the first rename a
// journal (a hidden file beside the targets) records every temporary, the
// target it goes to and whether an old file is replaced, and is flushed;
// the journal goes last. Where the file system puts all files on disk in
// one wait (Linux), a batch of new files only is on disk before its journal
// too, so that even a crash of the machine leaves a new folder empty (the
// next run undoes the renames) or whole. The next run that takes the folder's lock finishes
// or undoes what the journal names. A rename that fails and cannot be put
// back fails with BatchError::Mixed and leaves the journal for the next
// run; an old copy that cannot be removed, with BatchError::OldCopyKept.
class FileBatch {
 public:
  FileBatch() = default;
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  // Takes a file whose bytes have all been written.
  void Add(AtomicFile&& file);
  void Commit();

 private:
  std::vector<AtomicFile> files_;
  std::size_t replacing_ = 0;  // files added that take an old one's place
  // Where one wait puts every file on disk (platform::kFlushesAtOnce), the
  // files added so far are put there in the background as the batch grows,
  // so that the wait at the commit is for the last of them only.
  void FlushInBackground();
  std::thread flusher_;
  std::shared_ptr<std::atomic<bool>> flusherDone_ = std::make_shared<std::atomic<bool>>(true);
  std::size_t sinceFlush_ = 0;          // files added since the last background wait began
  std::uint64_t bytesSinceFlush_ = 0;  // and their bytes
};

// Folders a run makes before it writes into them: unless kept, each is
// removed again (the last made first) when this goes out of scope, if it is
// empty by then. A failing run thus leaves no folder of its own behind.
class NewFolders {
 public:
  NewFolders() = default;
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;
  ~NewFolders();
  void Made(std::string folder) { folders_.push_back(std::move(folder)); }
  void Keep() noexcept { folders_.clear(); }

 private:
  std::vector<std::string> folders_;
};

// Writes data as the whole content of target through one AtomicFile.
void WriteFileAtomic(const std::string& target, ByteSpan data, bool replaceExisting, const std::string& procName);

}  // namespace zorvik::fileio
