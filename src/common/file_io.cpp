#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <random>
#include <utility>

namespace zorvik::fileio {
namespace {

std::error_code Errno(int error) { return {error, std::generic_category()}; }

// Closes a descriptor when it goes out of scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

bool IsReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Eight hex digits that differ from call to call and from process to process.
std::string RandomSuffix() {
  static std::mt19937_64 engine{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
  char text[17];
  std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(engine() & 0xFFFFFFFFu));
  return text;
}

}  // namespace

std::string ReasonText(std::error_code code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    switch (code.value()) {
      case ENOENT: return "ファイルまたはフォルダーが見つかりません。";
      case ENOTDIR: return "パスの途中にフォルダーでないものがあります。";
      case EACCES:
      case EPERM: return "アクセスが拒否されました。";
      case ENOSPC: return "ディスクの空き容量が不足しています。";
      case EDQUOT: return "ディスク クォータを超えました。";
      case EROFS: return "読み取り専用のファイル システムです。";
      case EISDIR: return "フォルダーです。";
      case EEXIST: return "同じ名前のファイルまたはフォルダーが既にあります。";
      case ENAMETOOLONG: return "名前が長すぎます。";
      case EIO: return "入出力エラーが発生しました。";
      case EFBIG: return "ファイルが大きすぎます。";
      case ELOOP: return "シンボリック リンクの参照が多すぎます。";
      case EBUSY:
      case ETXTBSY: return "ファイルは使用中です。";
      case EMFILE:
      case ENFILE: return "開いているファイルが多すぎます。";
      case ENOMEM: return "メモリが不足しています。";
      case EINVAL: return "名前が正しくありません。";
      default: break;
    }
  }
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
  if (!S_ISREG(st.st_mode)) throw fail(EINVAL, "通常のファイルではありません。");
  // File lengths are 32-bit signed counts.
  if (st.st_size > std::numeric_limits<std::int32_t>::max()) throw fail(EFBIG);

  ByteArray data;
  try {
    data.resize(static_cast<std::size_t>(st.st_size));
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
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(int error, std::string_view reason) const {
  throw FileFailure(procName_, kActionWrite, shownPath_, Errno(error), reason);
}

void AtomicFile::CheckTarget() {
  if (shownPath_.empty() || HasNul(shownPath_)) Fail(shownPath_.empty() ? ENOENT : EINVAL);
  struct stat st {};
  if (::lstat(target_.c_str(), &st) != 0) {
    if (errno == ENOENT) return;  // a new file; a missing folder shows when the temporary is created
    Fail(errno);
  }
  // A link is not replaced and not followed: writing through it would change
  // a file outside the folder the caller named.
  if (S_ISLNK(st.st_mode)) Fail(EINVAL, "シンボリック リンクです。");
  if (S_ISDIR(st.st_mode)) Fail(EISDIR);
  if (!S_ISREG(st.st_mode)) Fail(EINVAL, "通常のファイルではありません。");
  if (!replaceExisting_) Fail(EEXIST);
  if (IsReadOnly(st)) Fail(EACCES, "読み取り専用のファイルです。");
  replacing_ = true;
  if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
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
      fd_ = fd;
      temp_ = std::move(candidate);
      return;
    }
    if (errno != EEXIST) Fail(errno);
  }
  Fail(EEXIST);
}

void AtomicFile::Write(ByteSpan data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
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
  if (replacing_ && ::fsync(fd_) != 0) Fail(errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) Fail(errno);
  if (replaceExisting_) {
    // rename never replaces a folder with a file (EISDIR), even if one
    // appeared after the check.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  } else {
    // Fails when the target has appeared in the meantime. File systems
    // without RENAME_NOREPLACE get the same guarantee from link.
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) Fail(errno);
      if (::link(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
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

void WriteFileAtomic(const std::string& target, ByteSpan data, bool replaceExisting, const std::string& procName) {
  AtomicFile file(target, replaceExisting, procName);
  file.Write(data);
  file.Commit();
}

}  // namespace zorvik::fileio
