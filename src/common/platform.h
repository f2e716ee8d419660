#pragma once
// What the program asks of the operating system, as small primitives: paths
// and text at the system's edge, the program's own folder, hidden files, free
// space, and plain file handles. Each primitive does one system call's work
// and answers with an error code; the policies over them (which checks, in
// which order, the read loop, the size cap) are written once in the shared
// files. platform_posix.cpp and platform_win32.cpp implement this header;
// the build compiles the one that fits.
//
// Inside the program every path and name is a std::string: on Windows UTF-8,
// converted to UTF-16 at every system call; elsewhere the file system's own
// bytes, never re-encoded. The index file's text is the system's 8-bit code
// page on Windows (CP_ACP, 932 on Japanese Windows) and the file system's
// bytes elsewhere.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zorvik::platform {

#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
inline constexpr bool kHasDrives = true;  // "C:" names a drive
#else
inline constexpr char kFolderSeparator = '/';
inline constexpr bool kHasDrives = false;
#endif

// "\" and "/" on Windows, "/" elsewhere.
constexpr bool IsFolderSeparator(char c) noexcept { return c == '/' || c == kFolderSeparator; }

// Position of the last folder separator, npos when there is none.
std::size_t LastSeparator(std::string_view path) noexcept;

// The text after the last folder separator (all of it when there is none).
std::string AfterLastSeparator(const std::string& path);

// True when the text up to and including a separator names a root folder
// ("/"; on Windows also "\" and "C:\"), which keeps its separator.
bool IsRootFolder(std::string_view folderWithSeparator) noexcept;

// ---- Text ------------------------------------------------------------------

// A std::filesystem::path for a path as the program holds it, and back.
std::filesystem::path ToPath(std::string_view text);
std::string FromPath(const std::filesystem::path& path);

// True when the system's calls can take the name: no NUL, and on Windows
// valid UTF-8.
bool IsSystemName(std::string_view name) noexcept;

// How an index file's bytes are text.
enum class IndexEncoding {
  CodePage,  // the system's 8-bit code page (the file system's bytes on Linux)
  Utf8,      // the file starts with a UTF-8 byte order mark
};

// The index file's bytes for a name, or nullopt when the code page cannot
// hold it (or, on Windows, it is not valid UTF-8).
std::optional<std::string> ToIndexText(std::string_view name);
// A name read from an index file, or nullopt when the bytes are not text in
// that encoding.
std::optional<std::string> FromIndexText(std::string_view bytes, IndexEncoding encoding = IndexEncoding::CodePage);
// The index file's code page, for messages: "932", or "" where names are
// kept as bytes.
std::string IndexCodePageName();

#ifdef _WIN32
// UTF-8 to UTF-16 and back; nullopt for text that is not valid UTF-8. An
// unpaired surrogate becomes U+FFFD.
std::optional<std::wstring> Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
#endif

// ---- The program -----------------------------------------------------------

// The running executable's full path, nullopt when the system cannot tell.
std::optional<std::string> ExecutablePath();
int ProcessId();
// True for a hidden file: on Linux its name starts with "."; on Windows it
// has the hidden or system attribute.
bool IsHidden(const std::string& path);

// ---- Free space of an existing folder's file system ------------------------

// What the file system that holds an existing folder tells of its room.
struct Room {
  std::uint64_t freeBytes = 0;      // bytes this user may still write
  std::optional<std::uint64_t> freeFiles;  // files (inodes) that may still be made; none where not counted
  std::uint64_t unit = 1;           // the allocation unit: every file takes a whole number of them
};
// An error when the system cannot tell.
std::error_code RoomAt(const std::filesystem::path& folder, Room& out);

// ---- Files -----------------------------------------------------------------

// A descriptor (POSIX) or a HANDLE (Win32).
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// What lies at a path, seen without following a link.
struct Target {
  enum class Kind { Missing, Regular, Folder, Link, Other };
  Kind kind = Kind::Missing;
  bool readOnly = false;  // Linux: no write permission bit; Windows: the attribute
  // POSIX: the permission bits and the owner and group, which a file that
  // takes this one's place gets too; unused on Windows.
  std::uint32_t mode = 0;
  std::int64_t owner = -1, group = -1;
};

// Which file a name stands for: the same two numbers for the same file,
// whatever its name (device and inode, or volume and file index).
struct FileId {
  std::uint64_t volume = 0, file = 0;
  bool operator==(const FileId&) const = default;
};

// Opens an existing file for reading: a folder fails with EISDIR, and so
// does not wait (a FIFO opens and then shows as not regular).
std::error_code OpenForReading(const std::string& path, Handle& out);
// The open file's size; regular false for anything but a file on a disk.
std::error_code SizeOf(Handle handle, std::int64_t& size, bool& regular);
// Reads up to size bytes; got 0 at the end.
std::error_code ReadSome(Handle handle, std::uint8_t* data, std::size_t size, std::size_t& got);
// Writes up to size bytes; done is what was written.
std::error_code WriteSome(Handle handle, const std::uint8_t* data, std::size_t size, std::size_t& done);
// Puts what was written on disk.
std::error_code Flush(Handle handle);
// Sets what was written on its way to disk without waiting for it, where the
// system can; elsewhere the same as Flush. FinishFlushes(folder) then waits
// until every file so begun on that folder's file system is on disk: one
// call for many files, in place of a flush of each in turn.
std::error_code BeginFlush(Handle handle);
std::error_code FinishFlushes(const std::string& folder);
// True where FinishFlushes is one wait for the whole file system and
// BeginFlush costs nothing (Linux: syncfs), so that many new files are put
// on disk for the price of one flush.
#ifdef __linux__
inline constexpr bool kFlushesAtOnce = true;
#else
inline constexpr bool kFlushesAtOnce = false;
#endif
std::error_code Close(Handle handle);

// Reads up to size bytes from the start of an existing file, opened without
// following a final symbolic link and without waiting on a FIFO.
std::error_code ReadStart(const std::string& path, std::uint8_t* data, std::size_t size, std::size_t& got);
// Creates a new file for writing; EEXIST when one is there.
std::error_code CreateNew(const std::string& path, Handle& out);
// What is at path; an error only when the system cannot tell.
std::error_code Inspect(const std::string& path, Target& out);
// Whether this user may open an existing file for writing (access lists,
// another program holding it); changes nothing.
std::error_code CheckWritable(const std::string& path);
// Renames from to to in the same folder. replace false: fails when to has
// appeared. A folder is never replaced.
std::error_code Rename(const std::string& from, const std::string& to, bool replace);
// Swaps two existing files' names in one step, so that either can be put
// back; ENOSYS (or the system's refusal) where the file system cannot.
std::error_code Exchange(const std::string& a, const std::string& b);
// The open file's identity.
std::error_code IdOf(Handle handle, FileId& out);
// The identity of what is at path, a link not followed; ENOENT when nothing.
std::error_code IdOfPath(const std::string& path, FileId& out);
// Gives the open file old's mode, owner and group where they differ and the
// process may set them (POSIX); nothing on Windows, where a file that
// replaces another gets its folder's inherited rights, as any new file does.
void KeepModeAndOwner(Handle handle, const Target& old);
// Holds an existing folder for this process alone: EBUSY while another
// process holds it, without waiting. The hold ends with UnlockFolder or the
// process: flock on the folder itself (POSIX), a hidden lock file opened
// for no one else and removed on close (Windows).
std::error_code TryLockFolder(const std::string& folder, Handle& out);
void UnlockFolder(Handle handle) noexcept;
// The name of the lock file that TryLockFolder keeps in the folder, or "".
std::string_view LockFileName() noexcept;
// Removes a file, and says why not.
std::error_code Remove(const std::string& path);

// Makes renames in folder durable, where the system needs that.
void FlushFolder(const std::string& folder);
// Removes a file; nothing when it is not there.
void RemoveFile(const std::string& path) noexcept;

// The text of a system-category code (errno on POSIX, a Win32 error code on
// Windows), in Japanese where the file layer has words for it.
std::string SystemReason(int code);

// ---- Standard streams --------------------------------------------------------

enum class StandardStream { Output, Error };
// Whether the stream is a terminal (on Windows a console).
bool IsTerminal(StandardStream stream) noexcept;
// Writes some of data to standard output (the C runtime's descriptor 1 on
// Windows, whose errno words a full disk as POSIX does): done is how much.
std::error_code WriteStandardOutput(const std::uint8_t* data, std::size_t size, std::size_t& done);

}  // namespace zorvik::platform
