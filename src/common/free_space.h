#pragma once
// The free space of the file system that holds a folder, bytes and files
// (inodes), so that a run can refuse to start writing what cannot fit.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zorvik::fileio {

// Bytes that this user may still write on the file system holding folder.
// A folder that does not exist yet is measured at its nearest existing
// ancestor (the one it will be created in). nullopt when the system cannot
// tell.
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

// What is missing when files are to be written below folder, or why the
// free space cannot be told (error set; needed and free are then 0).
struct SpaceShortfall {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  bool files = false;  // the files (inodes) are short, not the bytes
  std::error_code error;
};
// nullopt when they fit. Bytes are counted as the file system allocates
// them: every file rounded up to whole allocation units (a file of one byte
// takes a block of 4 KiB on most), every new folder one unit; files are the
// files and folders made; several files also a journal of one unit. A free space that cannot be read is a shortfall
// with its error: nothing is written that is not known to fit.
std::optional<SpaceShortfall> FindShortfall(const std::string& folder, const std::vector<std::uint64_t>& fileSizes,
                                            std::uint64_t newFolders = 0);
// The same for one file of `needed` bytes.
std::optional<SpaceShortfall> FindShortfall(const std::string& folder, std::uint64_t needed);

}  // namespace zorvik::fileio
