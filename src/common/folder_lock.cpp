// A run's hold on the folder it writes into, and what the hold puts right
// first: the journal of a batch that a crash cut off, and temporary files
// that no live run owns.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/file_io_platform.h"
#include "common/platform.h"

namespace zorvik::fileio {

// ---- Errors of the file layer's own ----------------------------------------

namespace {

constexpr int kCauseShift = 8;

class BatchErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zorvik-batch"; }
  std::string message(int value) const override {
    const int cause = value >> kCauseShift;
    const std::string reason = cause != 0 ? " (" + std::generic_category().message(cause) + ")" : std::string();
    switch (static_cast<BatchError>(value & ((1 << kCauseShift) - 1))) {
      case BatchError::FolderBusy: return "another run is writing into this folder; try again once it has finished";
      case BatchError::Mixed:
        return "a rename failed part way" + reason +
               " and could not be undone; the folder now holds old and new files: run the same command again to "
               "finish it";
      case BatchError::OldCopyKept:
        return "the old copy of a replaced file could not be removed" + reason +
               "; the new files are in place, and the next run in this folder removes it";
    }
    return "batch error";
  }
};

}  // namespace

const std::error_category& BatchCategory() noexcept {
  static const BatchErrorCategory category;
  return category;
}

std::error_code MakeBatchError(BatchError error, std::error_code cause) {
  const int why = cause && cause.category() == std::generic_category() && cause.value() < (1 << 16) ? cause.value() : 0;
  return {static_cast<int>(error) | (why << kCauseShift), BatchCategory()};
}

// ---- The journal ------------------------------------------------------------

namespace detail {

namespace {

constexpr char kJournalName[] = ".~zorvik.journal";
constexpr char kMagic[] = "zorvik journal 1\n";

std::uint64_t Checksum(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Entries: a kind letter (R replaces an old file, N is new), the new file's
// identity in hex, then the two names, each ended by a NUL (a name may
// hold any other byte), then a line end; the last line is the checksum of
// everything before it. A journal cut short by a crash while it was being
// written does not add up: no rename had begun.
std::string JournalText(const std::vector<JournalEntry>& entries) {
  std::string text = kMagic;
  for (const JournalEntry& e : entries) {
    text += e.replacing ? 'R' : 'N';
    text += Hex(e.id.volume) + Hex(e.id.file);
    text += e.temp;
    text += '\0';
    text += e.target;
    text += '\0';
    text += '\n';
  }
  return text + Hex(Checksum(text)) + "\n";
}

bool ParseHex(const std::string& text, std::size_t at, std::uint64_t& out) {
  if (at + 16 > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + 16; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    out = out << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

bool ParseJournal(const std::string& text, std::vector<JournalEntry>& out) {
  if (text.size() < 17 + sizeof kMagic - 1 || text.compare(0, sizeof kMagic - 1, kMagic) != 0) return false;
  const std::string body = text.substr(0, text.size() - 17);
  std::uint64_t sum = 0;
  if (text.back() != '\n' || !ParseHex(text, text.size() - 17, sum) || sum != Checksum(body)) return false;
  std::size_t at = sizeof kMagic - 1;
  while (at < body.size()) {
    JournalEntry e;
    if (body[at] != 'R' && body[at] != 'N') return false;
    e.replacing = body[at] == 'R';
    if (!ParseHex(body, at + 1, e.id.volume) || !ParseHex(body, at + 17, e.id.file)) return false;
    at += 33;
    const std::size_t end1 = body.find('\0', at);
    if (end1 == std::string::npos) return false;
    e.temp = body.substr(at, end1 - at);
    const std::size_t end2 = body.find('\0', end1 + 1);
    if (end2 == std::string::npos || end2 + 1 >= body.size() || body[end2 + 1] != '\n') return false;
    e.target = body.substr(end1 + 1, end2 - end1 - 1);
    at = end2 + 2;
    // Names within the folder only: a journal never sends a file elsewhere.
    if (!IsTemporaryName(e.temp) || e.target.empty() || platform::LastSeparator(e.target) != std::string::npos)
      return false;
    out.push_back(std::move(e));
  }
  return true;
}

}  // namespace

std::string JournalPath(const std::string& folder) { return folder + kJournalName; }

std::error_code WriteJournal(const std::string& folder, const std::vector<JournalEntry>& entries, bool flush) {
  const std::string path = JournalPath(folder);
  const std::string text = JournalText(entries);
  platform::RemoveFile(path);  // a stale one was dealt with when the folder was taken
  platform::Handle handle = platform::kNoHandle;
  if (const std::error_code error = platform::CreateNew(path, handle)) return error;
  std::size_t done = 0;
  std::error_code error;
  while (!error && done < text.size()) {
    std::size_t n = 0;
    error = platform::WriteSome(handle, reinterpret_cast<const std::uint8_t*>(text.data()) + done,
                                text.size() - done, n);
    done += n;
  }
  if (!error && flush) error = platform::Flush(handle);
  if (const std::error_code closed = platform::Close(handle); !error) error = closed;
  if (error) {
    platform::RemoveFile(path);
    return error;
  }
  if (flush) platform::FlushFolder(folder);
  return {};
}

bool IsTemporaryName(const std::string& name) {
  if (name.size() < 2 + 1 + 1 + 8 || name.compare(0, 2, ".~") != 0 || name[name.size() - 9] != '.') return false;
  for (std::size_t i = name.size() - 8; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace detail

// ---- Recovery ---------------------------------------------------------------

namespace {

using detail::JournalEntry;

std::function<void(const RecoveryNotice&)>& Reporter() {
  static std::function<void(const RecoveryNotice&)> reporter;
  return reporter;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  platform::Handle handle = platform::kNoHandle;
  if (platform::OpenForReading(path, handle)) return std::nullopt;
  std::string text;
  std::uint8_t buffer[65536];
  for (;;) {
    std::size_t got = 0;
    if (platform::ReadSome(handle, buffer, sizeof buffer, got)) {
      platform::Close(handle);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), got);
  }
  platform::Close(handle);
  return text;
}

// Finishes or undoes the batch a journal names; the number of files it
// named. Each entry's state shows in the identities of its two names: the
// new file at the target (renamed), or still at the temporary (not yet).
// Undone when every file renamed can be put back (a new one removed, an old
// one that an exchange kept at the temporary's name renamed back), so that
// the folder is as before the cut-off run; finished otherwise, and when
// every rename was done already.
RecoveryNotice::Outcome Replay(const std::string& folder, const std::vector<JournalEntry>& entries) {
  struct State {
    bool done = false;      // the new file is at the target
    bool pending = false;   // the new file is still at the temporary
    bool oldAtTemp = false; // the old file waits at the temporary's name
  };
  std::vector<State> states(entries.size());
  bool allDone = true, undoable = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& e = entries[i];
    platform::FileId atTarget, atTemp;
    const bool target = !platform::IdOfPath(folder + e.target, atTarget);
    const bool temp = !platform::IdOfPath(folder + e.temp, atTemp);
    State& s = states[i];
    s.done = target && atTarget == e.id;
    s.pending = !s.done && temp && atTemp == e.id;
    s.oldAtTemp = s.done && temp && atTemp != e.id;
    // Neither: the file is gone from both names; nothing to do for it.
    if (s.pending) allDone = false;
    if (s.done && e.replacing && !s.oldAtTemp) undoable = false;
  }
  const bool undo = !allDone && undoable;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& e = entries[i];
    const State& s = states[i];
    const std::string temp = folder + e.temp, target = folder + e.target;
    if (undo) {
      if (s.done && e.replacing) platform::Rename(temp, target, true);
      else if (s.done) platform::RemoveFile(target);
      else if (s.pending) platform::RemoveFile(temp);
    } else {
      if (s.pending) platform::Rename(temp, target, e.replacing);
      else if (s.oldAtTemp) platform::RemoveFile(temp);
    }
  }
  return undo ? RecoveryNotice::Outcome::Undone : RecoveryNotice::Outcome::Finished;
}

// Puts a folder right that this process has just taken: the journal first,
// then every temporary file left (the lock shows that no live run owns one).
void Recover(const std::string& shown, const std::string& folder) {
  RecoveryNotice notice;
  notice.folder = shown;
  const std::string journal = detail::JournalPath(folder);
  platform::FileId id;
  if (!platform::IdOfPath(journal, id)) {
    std::vector<JournalEntry> entries;
    if (const std::optional<std::string> text = ReadSmallFile(journal); text && detail::ParseJournal(*text, entries)) {
      notice.outcome = Replay(folder, entries);
      notice.files = entries.size();
    }
    platform::FlushFolder(folder);
    platform::RemoveFile(journal);
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(platform::ToPath(folder.empty() ? "." : folder), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = platform::FromPath(it->path().filename());
    if (!detail::IsTemporaryName(name)) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (!platform::Remove(folder + name)) ++notice.temporaries;
  }
  if (notice.outcome != RecoveryNotice::Outcome::None) platform::FlushFolder(folder);
  if ((notice.outcome != RecoveryNotice::Outcome::None || notice.temporaries > 0) && Reporter()) Reporter()(notice);
}

// The folders this process holds, by their canonical path.
std::mutex g_heldMutex;
std::map<std::filesystem::path, std::weak_ptr<FolderLock::Held>> g_held;
// The same by the name a caller gave: a held folder is found without
// resolving its path again.
std::map<std::string, std::weak_ptr<FolderLock::Held>> g_heldByName;

}  // namespace

struct FolderLock::Held {
  platform::Handle handle = platform::kNoHandle;
  std::filesystem::path key;
  ~Held() {
    platform::UnlockFolder(handle);
    std::lock_guard<std::mutex> guard(g_heldMutex);
    if (const auto it = g_held.find(key); it != g_held.end() && it->second.expired()) g_held.erase(it);
    for (auto it = g_heldByName.begin(); it != g_heldByName.end();)
      it = it->second.expired() ? g_heldByName.erase(it) : std::next(it);
  }
};

void SetRecoveryReporter(std::function<void(const RecoveryNotice&)> reporter) { Reporter() = std::move(reporter); }

FolderLock FolderLock::Take(const std::string& folder, const std::string& procName) {
  namespace fs = std::filesystem;
  // The same folder named the same way again (every file of a batch): no
  // need to resolve its path.
  {
    std::lock_guard<std::mutex> guard(g_heldMutex);
    if (const auto it = g_heldByName.find(folder); it != g_heldByName.end())
      if (std::shared_ptr<Held> held = it->second.lock()) {
        FolderLock lock;
        lock.held_ = std::move(held);
        return lock;
      }
  }
  std::error_code ec;
  // Shown without a trailing separator, a root folder as it is.
  std::string shown = folder.empty() ? std::string(".") : folder;
  while (shown.size() > 1 && platform::IsFolderSeparator(shown.back()) &&
         !platform::IsRootFolder(shown))
    shown.pop_back();
  const fs::path key = fs::canonical(platform::ToPath(shown), ec);
  if (ec || !fs::is_directory(key, ec)) return {};  // nothing there yet to hold
  std::lock_guard<std::mutex> guard(g_heldMutex);
  if (const auto it = g_held.find(key); it != g_held.end())
    if (std::shared_ptr<Held> held = it->second.lock()) {
      g_heldByName[folder] = held;
      FolderLock lock;
      lock.held_ = std::move(held);
      return lock;
    }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
  platform::Handle handle = platform::kNoHandle;
  for (;;) {
    const std::error_code error = platform::TryLockFolder(shown, handle);
    if (!error) break;
    // A folder that cannot be held (no right to open it, a file system
    // without locks) is written unheld, and nothing in it is put right:
    // whatever fails there fails in the write.
    if (error != std::errc::device_or_resource_busy) return {};
    if (Clock::now() >= giveUp)
      throw FileFailure(procName, kActionWrite, shown, MakeBatchError(BatchError::FolderBusy),
                        "別の処理がこのフォルダーに書き込んでいます。終わってからもう一度実行してください。");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto held = std::make_shared<Held>();
  held->handle = handle;
  held->key = key;
  g_held[key] = held;
  g_heldByName[folder] = held;
  std::string prefix = folder;
  if (!prefix.empty() && !platform::IsFolderSeparator(prefix.back())) prefix += platform::kFolderSeparator;
  Recover(shown, prefix);
  FolderLock lock;
  lock.held_ = std::move(held);
  return lock;
}

}  // namespace zorvik::fileio
