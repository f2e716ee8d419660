#pragma once
// Checks made on every file a command is about to write, before it writes
// anything, so that a refusal leaves all files as they were.

#include <filesystem>

namespace zorvik::cli {

// Throws CliError when path exists and may not be replaced: without force
// any existing file; with force a read-only file or anything but a regular
// file. The atomic write checks again when it replaces the file.
void CheckTarget(const std::filesystem::path& path, bool force);

}  // namespace zorvik::cli
