#pragma once
// The free space of the file system that holds a folder, bytes and files
// (inodes), so that a run can refuse to start writing what cannot fit.

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::fileio {

// Bytes that this user may still write on the file system holding folder.
// A folder that does not exist yet is measured at its nearest existing
// ancestor (the one it will be created in). nullopt when the system cannot
// tell; callers then go on and let the write itself fail.
std::optional<std::uint64_t> FreeBytes(const std::string& folder);

// Files (inodes) that may still be made there, measured as FreeBytes is;
// nullopt where the file system does not count them (Windows, btrfs).
std::optional<std::uint64_t> FreeFiles(const std::string& folder);

// Tests lower the figure FreeBytes gives to at most limit; nullopt: the
// system's figure as it is.
void SetFreeBytesLimitForTesting(std::optional<std::uint64_t> limit);
// Tests make FreeFiles answer as on a file system that does not count its
// files (true), or as the system does (false).
void SetFilesUncountedForTesting(bool uncounted);

// What is missing when `needed` bytes (or files) are to be written below
// folder.
struct SpaceShortfall {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
};
// nullopt when they fit, or when the free space cannot be told.
std::optional<SpaceShortfall> FindShortfall(const std::string& folder, std::uint64_t needed);
// The same for a number of new files.
std::optional<SpaceShortfall> FindFileShortfall(const std::string& folder, std::uint64_t files);

}  // namespace zorvik::fileio
