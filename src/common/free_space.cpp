#include "common/free_space.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace zorvik::fileio {
namespace {

std::optional<std::uint64_t> g_limit;

// The system's figure for an existing folder: the blocks an unprivileged
// writer may still take. (GetDiskFreeSpaceExW's caller-available bytes on
// Windows.)
std::optional<std::uint64_t> SystemFreeBytes(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return std::uint64_t{st.f_bavail} * std::uint64_t{st.f_frsize};
}

}  // namespace

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path at = folder.empty() ? fs::path(".") : fs::path(folder);
  std::error_code ec;
  // The nearest folder that exists: a relative path without one is measured
  // in the current folder.
  while (!fs::is_directory(at, ec)) {
    fs::path parent = at.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == at) return std::nullopt;
    at = std::move(parent);
  }
  std::optional<std::uint64_t> bytes = SystemFreeBytes(at.string());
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
