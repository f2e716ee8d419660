// The platform layer on Linux and other POSIX systems: names are the file
// system's own bytes, files are descriptors.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/file_io_platform.h"
#include "common/platform.h"

namespace zorvik::platform {

namespace {

std::error_code Errno(int error) { return {error, std::generic_category()}; }
std::error_code LastErrno() { return Errno(errno); }
int Fd(Handle handle) { return static_cast<int>(handle); }

}  // namespace

// ---- Text ------------------------------------------------------------------

std::filesystem::path ToPath(std::string_view text) { return std::filesystem::path(std::string(text)); }
std::string FromPath(const std::filesystem::path& path) { return path.string(); }
bool IsSystemName(std::string_view name) noexcept { return name.find('\0') == std::string_view::npos; }
std::optional<std::string> ToIndexText(std::string_view name) { return std::string(name); }
std::optional<std::string> FromIndexText(std::string_view bytes, IndexEncoding) { return std::string(bytes); }
std::string IndexCodePageName() { return {}; }

// ---- The program -----------------------------------------------------------

std::optional<std::string> ExecutablePath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.string();
}

int ProcessId() { return static_cast<int>(::getpid()); }

bool IsHidden(const std::string& path) {
  const std::string name = AfterLastSeparator(path);
  return name.empty() || name.front() == '.';
}

// ---- Free space ------------------------------------------------------------

// The blocks an unprivileged writer may still take, in the fragment size,
// which is what a file's last block takes. File systems that make inodes as
// they go (btrfs, and others) report no total of files at all.
std::error_code RoomAt(const std::filesystem::path& folder, Room& out) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return LastErrno();
  const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  out.unit = unit != 0 ? unit : 1;
  out.freeBytes = std::uint64_t{st.f_bavail} * out.unit;
  out.freeFiles = st.f_files == 0 ? std::nullopt : std::optional<std::uint64_t>(st.f_favail);
  return {};
}

// ---- Files -----------------------------------------------------------------

std::error_code OpenForReading(const std::string& path, Handle& out) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LastErrno();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const std::error_code error = S_ISDIR(st.st_mode) ? Errno(EISDIR) : LastErrno();
    ::close(fd);
    return error;
  }
  out = fd;
  return {};
}

std::error_code SizeOf(Handle handle, std::int64_t& size, bool& regular) {
  struct stat st {};
  if (::fstat(Fd(handle), &st) != 0) return LastErrno();
  regular = S_ISREG(st.st_mode);
  size = st.st_size;
  return {};
}

std::error_code ReadSome(Handle handle, std::uint8_t* data, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(Fd(handle), data, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastErrno();
  }
}

std::error_code WriteSome(Handle handle, const std::uint8_t* data, std::size_t size, std::size_t& done) {
  for (;;) {
    const ssize_t n = ::write(Fd(handle), data, size);
    if (n >= 0) {
      done = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastErrno();
  }
}

std::error_code Flush(Handle handle) { return ::fsync(Fd(handle)) == 0 ? std::error_code() : LastErrno(); }
#ifdef __linux__
// Nothing to begin: one syncfs puts every file's pages and metadata (its
// size, its blocks) on disk at once. Starting each file's write-back as it
// is written (sync_file_range) cost a quarter more processor time in
// extractions over old ones and made them no faster.
std::error_code BeginFlush(Handle) { return {}; }

std::error_code FinishFlushes(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastErrno();
  const std::error_code error = ::syncfs(fd) == 0 ? std::error_code() : LastErrno();
  ::close(fd);
  return error;
}
#else
std::error_code BeginFlush(Handle handle) { return Flush(handle); }
std::error_code FinishFlushes(const std::string&) { return {}; }
#endif

std::error_code Close(Handle handle) { return ::close(Fd(handle)) == 0 ? std::error_code() : LastErrno(); }

std::error_code ReadStart(const std::string& path, std::uint8_t* data, std::size_t size, std::size_t& got) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return LastErrno();
  const std::error_code error = ReadSome(fd, data, size, got);
  ::close(fd);
  return error;
}

std::error_code CreateNew(const std::string& path, Handle& out) {
  // 0666 before the umask: the new file gets the user's default mode, as
  // any newly created file would; an old file's mode is not carried over.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return LastErrno();
  out = fd;
  return {};
}

std::error_code Inspect(const std::string& path, Target& out) {
  out = Target{};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::error_code() : LastErrno();
  using Kind = Target::Kind;
  out.kind = S_ISLNK(st.st_mode) ? Kind::Link : S_ISDIR(st.st_mode) ? Kind::Folder
             : S_ISREG(st.st_mode) ? Kind::Regular : Kind::Other;
  // Whoever runs the program, root included.
  out.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  out.mode = st.st_mode & 07777;
  out.owner = st.st_uid;
  out.group = st.st_gid;
  return {};
}

std::error_code IdOf(Handle handle, FileId& out) {
  struct stat st {};
  if (::fstat(Fd(handle), &st) != 0) return LastErrno();
  out = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return {};
}

std::error_code IdOfPath(const std::string& path, FileId& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastErrno();
  out = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return {};
}

void KeepModeAndOwner(Handle handle, const Target& old) {
  struct stat st {};
  if (::fstat(Fd(handle), &st) != 0) return;
  // The owner first: a change of owner clears the set-user-ID bits, which
  // the mode then puts back. A user may give a file only a group of their
  // own, and only root another owner: what is refused stays the new file's.
  if (static_cast<std::int64_t>(st.st_uid) != old.owner || static_cast<std::int64_t>(st.st_gid) != old.group) {
    if (::fchown(Fd(handle), static_cast<uid_t>(old.owner), static_cast<gid_t>(old.group)) != 0)
      (void)::fchown(Fd(handle), static_cast<uid_t>(-1), static_cast<gid_t>(old.group));
  }
  (void)::fchmod(Fd(handle), static_cast<mode_t>(old.mode));
}

std::error_code TryLockFolder(const std::string& folder, Handle& out) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastErrno();
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return Errno(error);
  }
  out = fd;
  return {};
}

void UnlockFolder(Handle handle) noexcept { ::close(Fd(handle)); }

std::string_view LockFileName() noexcept { return {}; }

std::error_code Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? std::error_code() : LastErrno();
}

std::error_code CheckWritable(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? std::error_code() : LastErrno();
}

std::error_code Rename(const std::string& from, const std::string& to, bool replace) {
  // rename never replaces a folder with a file (EISDIR).
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastErrno();
  // File systems without RENAME_NOREPLACE get the same guarantee from link.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return LastErrno();
  if (::link(from.c_str(), to.c_str()) != 0) return LastErrno();
  ::unlink(from.c_str());
  return {};
}

std::error_code Exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? std::error_code() : LastErrno();
}

void FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void RemoveFile(const std::string& path) noexcept { ::unlink(path.c_str()); }

// errno values are the system category here.
std::string SystemReason(int error) {
  if (const char* text = fileio::detail::ErrnoReason(error)) return text;
  return std::generic_category().message(error);
}

bool IsTerminal(StandardStream stream) noexcept {
  return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::error_code WriteStandardOutput(const std::uint8_t* data, std::size_t size, std::size_t& done) {
  for (;;) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n >= 0) {
      done = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return std::error_code(errno, std::generic_category());
  }
}

}  // namespace zorvik::platform
