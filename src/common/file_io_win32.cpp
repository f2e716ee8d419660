// The Win32 half of the file layer: CreateFileW/ReadFile/WriteFile,
// FlushFileBuffers and MoveFileExW. Names are UTF-8 inside the program and
// UTF-16 at every call.
#ifdef _WIN32

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "common/file_io.h"
#include "common/file_io_platform.h"
#include "common/platform_text.h"

namespace zorvik::fileio {

namespace detail {

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

std::error_code Win32Error(unsigned long code) {
  // Win32 codes that mean what an errno value means become that value, so
  // that both builds give the same words (ReasonText, and the CLI's English
  // reasons) and the same std::errc comparisons.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return Errno(ENOENT);
    case ERROR_DIRECTORY: return Errno(ENOTDIR);
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return Errno(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Errno(ENOSPC);
    case ERROR_WRITE_PROTECT: return Errno(EROFS);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Errno(EEXIST);
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return Errno(ENAMETOOLONG);
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return Errno(EIO);
    case ERROR_FILE_TOO_LARGE: return Errno(EFBIG);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return Errno(EBUSY);
    case ERROR_TOO_MANY_OPEN_FILES: return Errno(EMFILE);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return Errno(ENOMEM);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return Errno(EINVAL);
    default: return {static_cast<int>(code), std::system_category()};
  }
}

std::string SystemReason(int code) {
  switch (static_cast<DWORD>(code)) {
    case kErrorDiskQuotaExceeded: return kReasonQuota;
    case ERROR_CANT_RESOLVE_FILENAME: return kReasonTooManyLinks;
    default: break;
  }
  if (const std::error_code same = Win32Error(static_cast<DWORD>(code)); same.category() == std::generic_category())
    if (const char* text = ErrnoReason(same.value())) return text;
  // The system's own text, in UTF-8 (FormatMessageA would give the ANSI
  // code page), without its trailing line end.
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    std::wstring_view wide(buffer, n);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' '))
      wide.remove_suffix(1);
    text = platform::Narrow(wide);
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  return text.empty() ? "エラー " + std::to_string(code) + " が発生しました。" : text;
}

}  // namespace detail

namespace {

using detail::Errno;
using detail::RandomSuffix;

std::error_code LastError() { return detail::Win32Error(::GetLastError()); }

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// The wide form of a name; nullopt for a name that is not valid UTF-8 or
// holds a NUL, which no file can have.
std::optional<std::wstring> WideName(const std::string& path) {
  if (path.empty() || HasNul(path)) return std::nullopt;
  return platform::Widen(path);
}

// What lies at a path, seen without following a link.
struct Entry {
  bool exists = false;
  DWORD attributes = 0;
  DWORD type = FILE_TYPE_UNKNOWN;  // FILE_TYPE_DISK for files and folders on a disk
};

// The entry at path; an error other than "not there" in *error.
Entry Inspect(const std::wstring& path, std::error_code* error) {
  Entry entry;
  // Access 0 reads attributes only; backup semantics opens folders too, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target.
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return entry;
    // Some devices refuse FILE_READ_ATTRIBUTES; the plain attributes still tell.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      *error = detail::Win32Error(code);
      return entry;
    }
    entry.exists = true;
    entry.attributes = attributes;
    return entry;
  }
  HandleCloser closer{h};
  entry.exists = true;
  entry.type = ::GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (entry.type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) entry.attributes = info.dwFileAttributes;
  return entry;
}

bool IsLink(const Entry& e) { return (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(const Entry& e) { return (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsRegular(const Entry& e) { return e.type == FILE_TYPE_DISK && !IsFolder(e) && !IsLink(e); }

}  // namespace

// ---- Reading -----------------------------------------------------------------

ByteArray ReadWholeFile(const std::string& path, const std::string& procName) {
  auto fail = [&](std::error_code code, std::string_view reason = {}) -> Failure {
    return FileFailure(procName, kActionRead, path, code, reason);
  };
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) throw fail(Errno(path.empty() ? ENOENT : EINVAL));
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw fail(Errno(EISDIR));
  const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw fail(LastError());
  HandleCloser closer{h};
  if (::GetFileType(h) != FILE_TYPE_DISK) throw fail(Errno(EINVAL), detail::kReasonNotRegular);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) throw fail(LastError());
  // File lengths are 32-bit signed counts.
  if (size.QuadPart > std::numeric_limits<std::int32_t>::max()) throw fail(Errno(EFBIG));

  ByteArray data;
  try {
    data.resize(static_cast<std::size_t>(size.QuadPart));
    AdviseLargePages(data);  // read once from end to end
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::OutOfMemory, procName);
  }
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, DWORD{1} << 30));
    if (!::ReadFile(h, data.data() + done, chunk, &n, nullptr)) throw fail(LastError());
    if (n == 0) break;  // the file shrank while it was read
    done += n;
  }
  data.resize(done);
  return data;
}

// ---- Atomic replacement ------------------------------------------------------

AtomicFile::AtomicFile(const std::string& target, bool replaceExisting, std::string procName)
    : shownPath_(target),
      target_(platform::ToPath(target)),
      procName_(std::move(procName)),
      replaceExisting_(replaceExisting) {
  CheckTarget();
  CreateTemporary();
}

AtomicFile::~AtomicFile() {
  if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
  if (!committed_ && !temp_.empty()) ::DeleteFileW(temp_.c_str());
}

void AtomicFile::Fail(std::error_code code, std::string_view reason) const {
  throw FileFailure(procName_, kActionWrite, shownPath_, code, reason);
}

void AtomicFile::CheckTarget() {
  const std::optional<std::wstring> wide = WideName(shownPath_);
  if (!wide) Fail(Errno(shownPath_.empty() ? ENOENT : EINVAL));
  std::error_code error;
  const Entry entry = Inspect(*wide, &error);
  if (error) Fail(error);
  if (!entry.exists) return;  // a new file; a missing folder shows when the temporary is created
  // A link is not replaced and not followed: writing through it would change
  // a file outside the folder the caller named.
  if (IsLink(entry)) Fail(Errno(EINVAL), detail::kReasonLink);
  if (IsFolder(entry)) Fail(Errno(EISDIR));
  if (!IsRegular(entry)) Fail(Errno(EINVAL), detail::kReasonNotRegular);
  if (!replaceExisting_) Fail(Errno(EEXIST));
  if ((entry.attributes & FILE_ATTRIBUTE_READONLY) != 0) Fail(Errno(EACCES), detail::kReasonReadOnly);
  replacing_ = true;
  // May this user write it (an access list, another program holding it)?
  // Opening for writing changes nothing.
  const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(LastError());
  ::CloseHandle(h);
}

void AtomicFile::CreateTemporary() {
  // The folder part as given, separator included ("" for the current folder).
  const std::size_t slash = platform::LastSeparator(shownPath_);
  const std::string folder = slash == std::string::npos ? std::string() : shownPath_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? shownPath_ : shownPath_.substr(slash + 1);
  // Short enough for any name the target may have; not marked hidden, since
  // the rename would carry the attribute over to the target.
  std::wstring stem = *platform::Widen(folder) + L".~" + platform::Widen(name)->substr(0, 200) + L".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = stem + *platform::Widen(RandomSuffix());
    const HANDLE h = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      temp_ = std::filesystem::path(candidate);
      return;
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) Fail(detail::Win32Error(code));
  }
  Fail(Errno(EEXIST));
}

void AtomicFile::Write(ByteSpan data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, DWORD{1} << 30));
    if (!::WriteFile(AsHandle(handle_), data.data() + done, chunk, &n, nullptr)) Fail(LastError());
    done += n;
  }
}

void AtomicFile::Commit() {
  // A file that takes the place of an old one is on disk before the rename,
  // so that a crash leaves the old file or the whole new one; a new file is
  // not flushed (see the POSIX half).
  if (replacing_ && !::FlushFileBuffers(AsHandle(handle_))) Fail(LastError());
  const HANDLE h = AsHandle(std::exchange(handle_, -1));
  if (!::CloseHandle(h)) Fail(LastError());
  // MoveFileExW never replaces a folder, and without
  // MOVEFILE_REPLACE_EXISTING fails when the target has appeared in the
  // meantime. Write-through: it returns once the rename is on disk.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting_ ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!::MoveFileExW(temp_.c_str(), target_.c_str(), flags)) Fail(LastError());
  committed_ = true;
}

}  // namespace zorvik::fileio

#endif  // _WIN32
