// The POSIX half of the file layer: open/read/write, fsync and rename.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "common/file_io.h"
#include "common/file_io_platform.h"

namespace zorvik::fileio {

namespace detail {

int ProcessId() { return static_cast<int>(::getpid()); }

// errno values are the system category here.
std::string SystemReason(int error) {
  if (const char* text = ErrnoReason(error)) return text;
  return std::generic_category().message(error);
}

}  // namespace detail

namespace {

using detail::Errno;
using detail::RandomSuffix;

// Closes a descriptor when it goes out of scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

bool IsReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

// ---- Reading -----------------------------------------------------------------

ByteArray ReadWholeFile(const std::string& path, const std::string& procName) {
  auto fail = [&](int error, std::string_view reason = {}) -> Failure {
    return FileFailure(procName, kActionRead, path, Errno(error), reason);
  };
  if (HasNul(path)) throw fail(EINVAL);
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw fail(errno);
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fail(errno);
  if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
  if (!S_ISREG(st.st_mode)) throw fail(EINVAL, detail::kReasonNotRegular);
  // File lengths are 32-bit signed counts.
  if (st.st_size > std::numeric_limits<std::int32_t>::max()) throw fail(EFBIG);

  ByteArray data;
  try {
    data.resize(static_cast<std::size_t>(st.st_size));
    AdviseLargePages(data);  // read once from end to end
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::OutOfMemory, procName);
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail(errno);
    }
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return data;
}

// ---- Atomic replacement ------------------------------------------------------

AtomicFile::AtomicFile(const std::string& target, bool replaceExisting, std::string procName)
    : shownPath_(target), target_(target), procName_(std::move(procName)), replaceExisting_(replaceExisting) {
  CheckTarget();
  CreateTemporary();
}

AtomicFile::~AtomicFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(std::error_code code, std::string_view reason) const {
  throw FileFailure(procName_, kActionWrite, shownPath_, code, reason);
}

void AtomicFile::CheckTarget() {
  if (shownPath_.empty() || HasNul(shownPath_)) Fail(Errno(shownPath_.empty() ? ENOENT : EINVAL));
  struct stat st {};
  if (::lstat(target_.c_str(), &st) != 0) {
    if (errno == ENOENT) return;  // a new file; a missing folder shows when the temporary is created
    Fail(Errno(errno));
  }
  // A link is not replaced and not followed: writing through it would change
  // a file outside the folder the caller named.
  if (S_ISLNK(st.st_mode)) Fail(Errno(EINVAL), detail::kReasonLink);
  if (S_ISDIR(st.st_mode)) Fail(Errno(EISDIR));
  if (!S_ISREG(st.st_mode)) Fail(Errno(EINVAL), detail::kReasonNotRegular);
  if (!replaceExisting_) Fail(Errno(EEXIST));
  if (IsReadOnly(st)) Fail(Errno(EACCES), detail::kReasonReadOnly);
  replacing_ = true;
  if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) Fail(Errno(errno));
}

void AtomicFile::CreateTemporary() {
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  // Hidden, and short enough for any name the target may have.
  const std::string stem = ".~" + target_.filename().string().substr(0, 200) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = folder / (stem + RandomSuffix());
    // 0666 before the umask: the new file gets the user's default mode, as
    // any newly created file would; the old file's mode is not carried over.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle_ = fd;
      temp_ = std::move(candidate);
      return;
    }
    if (errno != EEXIST) Fail(Errno(errno));
  }
  Fail(Errno(EEXIST));
}

void AtomicFile::Write(ByteSpan data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(static_cast<int>(handle_), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(Errno(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

void AtomicFile::Commit() {
  // A file that takes the place of an old one is on disk before the rename,
  // so that a crash leaves the old file or the whole new one. A new file is
  // not flushed: a crash can cost only the new file itself, and flushing
  // every member of a large extraction would cost far more time than the
  // rest of the work.
  if (replacing_ && ::fsync(static_cast<int>(handle_)) != 0) Fail(Errno(errno));
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0) Fail(Errno(errno));
  if (replaceExisting_) {
    // rename never replaces a folder with a file (EISDIR), even if one
    // appeared after the check.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(Errno(errno));
  } else {
    // Fails when the target has appeared in the meantime. File systems
    // without RENAME_NOREPLACE get the same guarantee from link.
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) Fail(Errno(errno));
      if (::link(temp_.c_str(), target_.c_str()) != 0) Fail(Errno(errno));
      ::unlink(temp_.c_str());
    }
  }
  committed_ = true;
  if (!replacing_) return;
  // Make the rename itself durable; the file is in place whatever this gives.
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace zorvik::fileio

#endif  // !_WIN32
