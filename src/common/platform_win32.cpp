// The platform layer on Windows: UTF-8 inside, UTF-16 at every system call,
// CP_ACP in index files; files are HANDLEs.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "common/file_io_platform.h"
#include "common/platform.h"

namespace zorvik::platform {

namespace {

std::error_code Errno(int error) { return {error, std::generic_category()}; }

// A Win32 error code as an errno value where one means the same, else in
// the system category.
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

std::error_code LastError() { return Win32Error(::GetLastError()); }
HANDLE AsHandle(Handle value) { return reinterpret_cast<HANDLE>(value); }

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The wide form of a name; nullopt for one that is empty, holds a NUL or is
// not valid UTF-8, which no file can have.
std::optional<std::wstring> WideName(const std::string& path) {
  if (path.empty() || !IsSystemName(path)) return std::nullopt;
  return Widen(path);
}

// A name no file has gives "invalid name"; an empty one "not found".
std::error_code NameError(const std::string& path) { return Errno(path.empty() ? ENOENT : EINVAL); }

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

}  // namespace

// ---- Text ------------------------------------------------------------------

namespace {

// Bytes of a code page (CP_UTF8 included) as UTF-16; nullopt for bytes that
// are not text in it.
std::optional<std::wstring> WideFrom(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
  return wide;
}

}  // namespace

std::optional<std::wstring> Widen(std::string_view utf8) { return WideFrom(CP_UTF8, utf8); }

std::string Narrow(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

std::filesystem::path ToPath(std::string_view text) {
  // Not valid UTF-8: each byte as one character, a name no file has.
  if (std::optional<std::wstring> wide = Widen(text)) return std::filesystem::path(std::move(*wide));
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

std::string FromPath(const std::filesystem::path& path) { return Narrow(path.native()); }

bool IsSystemName(std::string_view name) noexcept {
  return name.find('\0') == std::string_view::npos && Widen(name).has_value();
}

std::optional<std::string> ToIndexText(std::string_view name) {
  const std::optional<std::wstring> wide = Widen(name);
  if (!wide) return std::nullopt;
  if (wide->empty()) return std::string();
  const int size = static_cast<int>(wide->size());
  // No best fit: a character the code page lacks must not quietly become a
  // look-alike that names another file.
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data(), size, nullptr, 0, nullptr,
                                      &usedDefault);
  if (n <= 0 || usedDefault) return std::nullopt;
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data(), size, text.data(), n, nullptr, &usedDefault);
  // A round trip catches what the default-character flag does not report
  // on every code page.
  if (usedDefault || FromIndexText(text) != std::string(name)) return std::nullopt;
  return text;
}

std::optional<std::string> FromIndexText(std::string_view bytes, IndexEncoding encoding) {
  if (encoding == IndexEncoding::Utf8) {
    if (!Widen(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  const std::optional<std::wstring> wide = WideFrom(CP_ACP, bytes);
  if (!wide) return std::nullopt;
  return Narrow(*wide);
}

std::string IndexCodePageName() { return std::to_string(::GetACP()); }

std::string SystemReason(int code) {
  switch (static_cast<DWORD>(code)) {
    case kErrorDiskQuotaExceeded: return fileio::detail::kReasonQuota;
    case ERROR_CANT_RESOLVE_FILENAME: return fileio::detail::kReasonTooManyLinks;
    default: break;
  }
  if (const std::error_code same = Win32Error(static_cast<DWORD>(code)); same.category() == std::generic_category())
    if (const char* text = fileio::detail::ErrnoReason(same.value())) return text;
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
    text = Narrow(wide);
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  return text.empty() ? "エラー " + std::to_string(code) + " が発生しました。" : text;
}

// ---- The program -----------------------------------------------------------

std::optional<std::string> ExecutablePath() {
  // The buffer grows until the path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

bool IsHidden(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(ToPath(path).c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// ---- Free space ------------------------------------------------------------

// The bytes available to this user (quotas included), not the disk's total,
// and the cluster: the unit a file's bytes take on the disk. NTFS and FAT
// have no fixed count of files to weigh.
std::error_code RoomAt(const std::filesystem::path& folder, Room& out) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return LastError();
  out.freeBytes = available.QuadPart;
  out.freeFiles = std::nullopt;
  out.unit = 4096;  // NTFS's usual cluster, where the volume does not tell
  wchar_t root[MAX_PATH + 1] = {};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (::GetVolumePathNameW(folder.c_str(), root, MAX_PATH) &&
      ::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
      sectorsPerCluster != 0 && bytesPerSector != 0)
    out.unit = std::uint64_t{sectorsPerCluster} * bytesPerSector;
  return {};
}

// ---- Files -----------------------------------------------------------------

std::error_code OpenForReading(const std::string& path, Handle& out) {
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) return NameError(path);
  // Opening a folder fails with "access denied"; ask first.
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Errno(EISDIR);
  const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  out = reinterpret_cast<Handle>(h);
  return {};
}

std::error_code SizeOf(Handle handle, std::int64_t& size, bool& regular) {
  regular = ::GetFileType(AsHandle(handle)) == FILE_TYPE_DISK;
  if (!regular) return {};
  LARGE_INTEGER value{};
  if (!::GetFileSizeEx(AsHandle(handle), &value)) return LastError();
  size = value.QuadPart;
  return {};
}

std::error_code ReadSome(Handle handle, std::uint8_t* data, std::size_t size, std::size_t& got) {
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
  if (!::ReadFile(AsHandle(handle), data, chunk, &n, nullptr)) return LastError();
  got = n;
  return {};
}

std::error_code WriteSome(Handle handle, const std::uint8_t* data, std::size_t size, std::size_t& done) {
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
  if (!::WriteFile(AsHandle(handle), data, chunk, &n, nullptr)) return LastError();
  done = n;
  return {};
}

std::error_code Flush(Handle handle) { return ::FlushFileBuffers(AsHandle(handle)) ? std::error_code() : LastError(); }
// FlushFileBuffers cannot be started and waited for apart.
std::error_code BeginFlush(Handle handle) { return Flush(handle); }
std::error_code FinishFlushes(const std::string&) { return {}; }
std::error_code Close(Handle handle) { return ::CloseHandle(AsHandle(handle)) ? std::error_code() : LastError(); }

std::error_code ReadStart(const std::string& path, std::uint8_t* data, std::size_t size, std::size_t& got) {
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) return NameError(path);
  const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  const std::error_code error = ReadSome(reinterpret_cast<Handle>(h), data, size, got);
  ::CloseHandle(h);
  return error;
}

std::error_code CreateNew(const std::string& path, Handle& out) {
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) return NameError(path);
  // Not marked hidden: the rename would carry the attribute over to the
  // target.
  const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  out = reinterpret_cast<Handle>(h);
  return {};
}

std::error_code Inspect(const std::string& path, Target& out) {
  out = Target{};
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) return NameError(path);
  DWORD attributes = 0;
  DWORD type = FILE_TYPE_UNKNOWN;  // FILE_TYPE_DISK for files and folders on a disk
  // Access 0 reads attributes only; backup semantics opens folders too, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target.
  const HANDLE h = ::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    // Some devices refuse FILE_READ_ATTRIBUTES; the plain attributes still tell.
    attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Win32Error(code);
  } else {
    HandleCloser closer{h};
    type = ::GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) attributes = info.dwFileAttributes;
  }
  using Kind = Target::Kind;
  out.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Kind::Link
             : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0  ? Kind::Folder
             : type == FILE_TYPE_DISK                         ? Kind::Regular
                                                              : Kind::Other;
  out.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return {};
}

std::error_code CheckWritable(const std::string& path) {
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) return NameError(path);
  const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  ::CloseHandle(h);
  return {};
}

std::error_code Rename(const std::string& from, const std::string& to, bool replace) {
  const std::optional<std::wstring> wideFrom = WideName(from), wideTo = WideName(to);
  if (!wideFrom || !wideTo) return NameError(wideFrom ? to : from);
  // MoveFileExW never replaces a folder, and without
  // MOVEFILE_REPLACE_EXISTING fails when the target has appeared in the
  // meantime. Write-through: it returns once the rename is on disk.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), flags) ? std::error_code() : LastError();
}

std::error_code IdOf(Handle handle, FileId& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(AsHandle(handle), &info)) return LastError();
  out = FileId{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return {};
}

std::error_code IdOfPath(const std::string& path, FileId& out) {
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) return NameError(path);
  const HANDLE h = ::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  HandleCloser closer{h};
  return IdOf(reinterpret_cast<Handle>(h), out);
}

void KeepModeAndOwner(Handle, const Target&) {}

namespace {
constexpr wchar_t kLockFile[] = L".~zorvik.lock";
}  // namespace

std::error_code TryLockFolder(const std::string& folder, Handle& out) {
  std::wstring path;
  if (!folder.empty()) {
    const std::optional<std::wstring> wide = WideName(folder);
    if (!wide) return NameError(folder);
    path = *wide;
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
  }
  path += kLockFile;
  // Shared with no one: a second opener gets a sharing violation until this
  // handle closes, when the process ends at the latest, and the file goes
  // with it.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_SHARING_VIOLATION ? Errno(EBUSY) : Win32Error(code);
  }
  out = reinterpret_cast<Handle>(h);
  return {};
}

void UnlockFolder(Handle handle) noexcept { ::CloseHandle(AsHandle(handle)); }

std::string_view LockFileName() noexcept { return ".~zorvik.lock"; }

std::error_code Remove(const std::string& path) {
  const std::optional<std::wstring> wide = WideName(path);
  if (!wide) return NameError(path);
  if (::DeleteFileW(wide->c_str())) return {};
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND ? std::error_code() : Win32Error(code);
}

// No call swaps two names; the batch renames over the old file instead.
std::error_code Exchange(const std::string&, const std::string&) { return Errno(ENOSYS); }

// MoveFileExW wrote the rename through already.
void FlushFolder(const std::string&) {}

void RemoveFile(const std::string& path) noexcept {
  if (const std::optional<std::wstring> wide = WideName(path)) ::DeleteFileW(wide->c_str());
}

bool IsTerminal(StandardStream stream) noexcept {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                          &mode) != 0;
}

std::error_code WriteStandardOutput(const std::uint8_t* data, std::size_t size, std::size_t& done) {
  const int n = ::_write(1, data, static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30)));
  if (n < 0) return std::error_code(errno, std::generic_category());
  done = static_cast<std::size_t>(n);
  return {};
}

}  // namespace zorvik::platform
