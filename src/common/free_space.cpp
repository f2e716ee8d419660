#include "common/free_space.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/platform_text.h"

namespace zorvik::fileio {
namespace {

std::optional<std::uint64_t> g_limit;

// The system's figure for an existing folder.
#ifdef _WIN32
// The bytes available to this user (quotas included), not the disk's total.
std::optional<std::uint64_t> SystemFreeBytes(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return std::uint64_t{available.QuadPart};
}
#else
// The blocks an unprivileged writer may still take.
std::optional<std::uint64_t> SystemFreeBytes(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return std::uint64_t{st.f_bavail} * std::uint64_t{st.f_frsize};
}
#endif

}  // namespace

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path at = folder.empty() ? fs::path(".") : platform::ToPath(folder);
  std::error_code ec;
  // The nearest folder that exists: a relative path without one is measured
  // in the current folder.
  while (!fs::is_directory(at, ec)) {
    fs::path parent = at.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == at) return std::nullopt;
    at = std::move(parent);
  }
  std::optional<std::uint64_t> bytes = SystemFreeBytes(at);
  if (bytes && g_limit && *g_limit < *bytes) bytes = g_limit;
  return bytes;
}

void SetFreeBytesLimitForTesting(std::optional<std::uint64_t> limit) { g_limit = limit; }

std::optional<SpaceShortfall> FindShortfall(const std::string& folder, std::uint64_t needed) {
  const std::optional<std::uint64_t> free = FreeBytes(folder);
  if (!free || needed <= *free) return std::nullopt;
  return SpaceShortfall{needed, *free};
}

}  // namespace zorvik::fileio
