#include "common/free_space.h"

#include <filesystem>
#include <limits>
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

// The room at folder's nearest existing folder, the testing limit applied.
std::error_code RoomOf(const std::string& folder, platform::Room& room) {
  const std::optional<std::filesystem::path> at = NearestFolder(folder);
  if (!at) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (const std::error_code error = platform::RoomAt(*at, room)) return error;
  if (g_limit && *g_limit < room.freeBytes) room.freeBytes = *g_limit;
  if (g_filesUncounted) room.freeFiles = std::nullopt;
  return {};
}

}  // namespace

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
  platform::Room room;
  if (RoomOf(folder, room)) return std::nullopt;
  return room.freeBytes;
}

std::optional<std::uint64_t> FreeFiles(const std::string& folder) {
  platform::Room room;
  if (RoomOf(folder, room)) return std::nullopt;
  return room.freeFiles;
}

void SetFreeBytesLimitForTesting(std::optional<std::uint64_t> limit) { g_limit = limit; }
void SetFilesUncountedForTesting(bool uncounted) { g_filesUncounted = uncounted; }

std::optional<SpaceShortfall> FindShortfall(const std::string& folder, const std::vector<std::uint64_t>& fileSizes,
                                            std::uint64_t newFolders) {
  platform::Room room;
  if (const std::error_code error = RoomOf(folder, room)) return SpaceShortfall{0, 0, false, error};
  // Saturating: a figure past any disk is simply too much.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  auto add = [&](std::uint64_t& sum, std::uint64_t more) { sum = more > kMost - sum ? kMost : sum + more; };
  std::uint64_t needed = 0;
  add(needed, newFolders * room.unit);
  for (const std::uint64_t size : fileSizes)
    add(needed, size > kMost - room.unit ? kMost : (size + room.unit - 1) / room.unit * room.unit);
  // A batch of several files writes its journal beside them.
  const std::uint64_t journal = fileSizes.size() > 1 ? 1 : 0;
  add(needed, journal * room.unit);
  if (needed > room.freeBytes) return SpaceShortfall{needed, room.freeBytes, false, {}};
  const std::uint64_t files = fileSizes.size() + newFolders + journal;
  if (room.freeFiles && files > *room.freeFiles) return SpaceShortfall{files, *room.freeFiles, true, {}};
  return std::nullopt;
}

std::optional<SpaceShortfall> FindShortfall(const std::string& folder, std::uint64_t needed) {
  return FindShortfall(folder, std::vector<std::uint64_t>{needed});
}

}  // namespace zorvik::fileio
