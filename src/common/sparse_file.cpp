/*
 * Backs a file's full size with anonymous memory and fills in parts of it on request with
 * positioned reads. The constructor opens the file and reserves the span; loading copies bytes to
 * their own file offsets, and releasing hands whole pages back to the system while the address
 * range stays valid. Both depend on the open handle, so once it is closed they do nothing. Two
 * sets of platform helpers hide the memory and read calls, and both report end of file as success
 * with zero bytes.
 */
#include "common/sparse_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "common/file_io.h"
#include "common/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zorvik::fileio {
namespace {

constexpr std::uint64_t kPage = 4096;
// One read call at most this many bytes, so that a read of a whole batch
// still answers a signal or a slow device in reasonable steps.
constexpr std::uint64_t kReadChunk = std::uint64_t{8} << 20;

#ifdef _WIN32
std::uint8_t* Reserve(std::uint64_t bytes) {
  return static_cast<std::uint8_t*>(
      ::VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}
void Unreserve(std::uint8_t* data, std::uint64_t) { ::VirtualFree(data, 0, MEM_RELEASE); }
// The pages stay readable; their bytes are the system's to drop.
void GiveBack(std::uint8_t* data, std::uint64_t bytes) {
  ::VirtualAlloc(data, static_cast<SIZE_T>(bytes), MEM_RESET, PAGE_READWRITE);
}
std::error_code ReadAt(platform::Handle handle, std::uint64_t offset, std::uint8_t* data, std::uint64_t size,
                       std::uint64_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  // The offset travels in the OVERLAPPED structure, split into two 32-bit halves. The size fits a
  // DWORD because Load asks for at most kReadChunk.
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle), data, static_cast<DWORD>(size), &read, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) {
      got = 0;
      return {};
    }
    return {static_cast<int>(error), std::system_category()};
  }
  got = read;
  return {};
}
#else
std::uint8_t* Reserve(std::uint64_t bytes) {
  void* p = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // Each loaded range is written once from end to end: one fault per 2 MiB.
  ::madvise(p, static_cast<std::size_t>(bytes), MADV_HUGEPAGE);
#endif
  return static_cast<std::uint8_t*>(p);
}
void Unreserve(std::uint8_t* data, std::uint64_t bytes) { ::munmap(data, static_cast<std::size_t>(bytes)); }
void GiveBack(std::uint8_t* data, std::uint64_t bytes) {
  ::madvise(data, static_cast<std::size_t>(bytes), MADV_DONTNEED);
}
std::error_code ReadAt(platform::Handle handle, std::uint64_t offset, std::uint8_t* data, std::uint64_t size,
                       std::uint64_t& got) {
  for (;;) {
    const ssize_t n = ::pread(static_cast<int>(handle), data, static_cast<std::size_t>(size),
                              static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::uint64_t>(n);
      return {};
    }
    if (errno != EINTR) return {errno, std::generic_category()};
  }
}
#endif

}  // namespace

SparseFile::SparseFile(const std::string& path, std::string procName)
    : path_(path), procName_(std::move(procName)) {
  std::int64_t size = 0;
  handle_ = OpenRegularForReading(path, procName_, size);
  size_ = static_cast<std::uint64_t>(size);
  if (size_ == 0) return;
  // Rounded up to whole pages: 5000 bytes reserve 8192.
  reserved_ = (size_ + kPage - 1) / kPage * kPage;
  data_ = Reserve(reserved_);
  if (data_ == nullptr) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    platform::Close(handle_);
    throw Failure(FailureKind::OutOfMemory, procName_);
  }
}

SparseFile::~SparseFile() {
  if (data_ != nullptr) Unreserve(data_, reserved_);
  if (handle_ != platform::kNoHandle) platform::Close(handle_);
}

void SparseFile::Load(std::uint64_t offset, std::uint64_t length) {
  if (offset >= size_ || handle_ == platform::kNoHandle) return;
  // Comparing length with what remains, instead of adding it to offset first, keeps a huge length
  // from wrapping around.
  const std::uint64_t end = offset + std::min(length, size_ - offset);
  while (offset < end) {
    std::uint64_t got = 0;
    // A read may return less than was asked; the loop then goes on from the first byte still
    // lacking.
    if (const std::error_code error = ReadAt(handle_, offset, data_ + offset, std::min(end - offset, kReadChunk), got))
      throw FileFailure(procName_, kActionRead, path_, error);
    if (got == 0) return;  // the file shrank while it was read
    offset += got;
  }
}

void SparseFile::LoadAll() {
  Load(0, size_);
  Close();
}

void SparseFile::Close() noexcept {
  if (handle_ != platform::kNoHandle) platform::Close(handle_);
  handle_ = platform::kNoHandle;
}

void SparseFile::Release(std::uint64_t offset, std::uint64_t length) noexcept {
  // After closing, released bytes could not be loaded again, so they are kept.
  if (offset >= size_ || handle_ == platform::kNoHandle) return;
  std::uint64_t end = offset + std::min(length, size_ - offset);
  offset = std::max(offset, kept_);
  // Whole pages only: a page shared with bytes outside the range stays.
  offset = (offset + kPage - 1) / kPage * kPage;
  // The last page holds nothing past the file's end, so a range reaching that end may give it back
  // whole. With a size of 10000 and nothing kept, releasing 5000 bytes from 5000 moves the start
  // to 8192 and the end to 12288; releasing 4000 from 5000 ends at 8192 and gives back nothing.
  end = end == size_ ? reserved_ : end / kPage * kPage;
  if (offset < end) GiveBack(data_ + offset, end - offset);
}

}  // namespace zorvik::fileio
