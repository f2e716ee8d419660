/*
 * Refuses a target that may not be replaced and a folder without enough room, in both cases by
 * throwing before anything is written.
 */
#include "cli/targets.h"

#include <system_error>

#include "cli/console.h"
#include "common/free_space.h"
#include "common/platform.h"

namespace zorvik::cli {

void CheckTarget(const std::filesystem::path& path, bool force) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Looked at before ec, because a missing path can set ec as well and is no error here.
  if (status.type() == fs::file_type::not_found) return;
  if (ec) throw CliError(platform::FromPath(path), ec.message());
  if (!force) throw CliError(platform::FromPath(path), "already exists (use -f to replace it)");
  if (status.type() != fs::file_type::regular) throw CliError(platform::FromPath(path), "exists and is not a regular file");
  constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // One write bit, whether owner's, group's or others', is enough to pass.
  if ((status.permissions() & kWrite) == fs::perms::none) throw CliError(platform::FromPath(path), "is read-only");
}

void CheckFreeSpace(const std::filesystem::path& folder, std::uint64_t bytes) {
  // The parent path of a bare file name is empty and means the current folder.
  const std::string shown = folder.empty() ? std::string(".") : platform::FromPath(folder);
  if (const auto shortfall = fileio::FindShortfall(shown, bytes))
    throw CliError(shown, "not enough free space (needs " + std::to_string(shortfall->needed) + " bytes, " +
                              std::to_string(shortfall->free) + " free)");
}

}  // namespace zorvik::cli
