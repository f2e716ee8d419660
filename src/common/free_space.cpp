/*
 * Tells whether bytes or new files fit on the file system of a folder that need not exist yet.
 * Both measurements walk up to an existing folder and then ask the platform layer; the shortfall
 * checks compare that answer with the need. An unknown figure counts as no shortfall. Two
 * process-wide test settings can change what is measured.
 */
#include "common/free_space.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/platform.h"

namespace zorvik::fileio {
namespace {

std::optional<std::uint64_t> g_limit;
bool g_filesUncounted = false;

// The nearest folder that exists: a relative path without one is measured
// in the current folder. nullopt when none is found.
std::optional<std::filesystem::path> NearestFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path at = folder.empty() ? fs::path(".") : platform::ToPath(folder);
  std::error_code ec;
  // With neither folder present, "a/b" is tried as "a/b", "a", then "."; a root is its own parent,
  // which ends the walk. An error from is_directory counts as no folder.
  while (!fs::is_directory(at, ec)) {
    fs::path parent = at.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == at) return std::nullopt;
    at = std::move(parent);
  }
  return at;
}

}  // namespace

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
  const std::optional<std::filesystem::path> at = NearestFolder(folder);
  if (!at) return std::nullopt;
  std::optional<std::uint64_t> bytes = platform::FreeBytesAt(*at);
  if (bytes && g_limit && *g_limit < *bytes) bytes = g_limit;
  return bytes;
}

std::optional<std::uint64_t> FreeFiles(const std::string& folder) {
  const std::optional<std::filesystem::path> at = NearestFolder(folder);
  if (!at || g_filesUncounted) return std::nullopt;
  return platform::FreeFilesAt(*at);
}

void SetFreeBytesLimitForTesting(std::optional<std::uint64_t> limit) { g_limit = limit; }
void SetFilesUncountedForTesting(bool uncounted) { g_filesUncounted = uncounted; }

std::optional<SpaceShortfall> FindShortfall(const std::string& folder, std::uint64_t needed) {
  const std::optional<std::uint64_t> free = FreeBytes(folder);
  // An exact fit passes: with 100 free, 100 is no shortfall and 101 gives {101, 100}.
  if (!free || needed <= *free) return std::nullopt;
  return SpaceShortfall{needed, *free};
}

std::optional<SpaceShortfall> FindFileShortfall(const std::string& folder, std::uint64_t files) {
  const std::optional<std::uint64_t> free = FreeFiles(folder);
  if (!free || files <= *free) return std::nullopt;
  return SpaceShortfall{files, *free};
}

}  // namespace zorvik::fileio
