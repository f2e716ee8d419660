#include "app/targets.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "app/archive_files.h"
#include "app/console.h"
#include "common/platform.h"

namespace zorvik::cli {
namespace {

namespace fs = std::filesystem;

// A program is known by its first bytes (an ELF or a PE header), never by an
// execute bit; on Windows the names of this system's own programs count as
// well, whatever they hold.
// path is a regular file, not a link.
bool IsProgram(const fs::path& path) {
  std::uint8_t head[4] = {};
  std::size_t got = 0;
  // A file whose first bytes cannot be read may be one: it is not replaced.
  if (const std::error_code error = platform::ReadStart(platform::FromPath(path), head, sizeof head, got))
    throw CliError(platform::FromPath(path),
                   "cannot read its first bytes to tell whether it is a program (" + error.message() + "); not replaced");
  if (files::StartsAsProgram(ByteSpan(head, got))) return true;
#ifdef _WIN32
  std::wstring name = path.filename().wstring();
  for (wchar_t& c : name)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  if (name == L"zorvik.exe" || name == L"zorvik-cli.exe") return true;
#endif
  return false;
}

// Whether path's folder is the one the running program is in.
bool InProgramFolder(const fs::path& path) {
  const std::optional<std::string> exe = platform::ExecutablePath();
  if (!exe) return true;  // unknown: every folder may be it
  std::error_code ec;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const bool same = fs::equivalent(folder, platform::ToPath(*exe).parent_path(), ec);
  return same || ec;
}

}  // namespace

void CheckTarget(const std::filesystem::path& path, bool force, TargetKind kind, const std::string& fileName) {
  std::error_code ec;
  const std::string shown = platform::FromPath(path);
  // The link itself: a write through it would land in some other file.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return;
  if (ec) throw CliError(shown, ec.message());
  if (status.type() == fs::file_type::symlink) throw CliError(shown, "is a symbolic link; not replaced");
  // Not a link, so its own status is that of what it names.
  // Not even with -f: an archive never starts as a program does, and an
  // extraction never writes over the program or the programs beside it.
  if (status.type() == fs::file_type::regular && (kind == TargetKind::Archive || InProgramFolder(path)) &&
      IsProgram(path))
    throw CliError(shown, "is a program; not replaced");
  if (status.type() == fs::file_type::directory) {
    if (fileName.empty()) throw CliError(shown, "is a folder");
    throw CliError(shown, "is a folder; -o takes the archive's file name (for example " +
                              platform::FromPath(path / platform::ToPath(fileName)) + ")");
  }
  if (!force) throw CliError(shown, "already exists (use -f to replace it)");
  if (status.type() != fs::file_type::regular) throw CliError(shown, "exists and is not a regular file");
  constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((status.permissions() & kWrite) == fs::perms::none) throw CliError(shown, "is read-only");
}

void WriteArchive(const std::filesystem::path& target, ByteSpan archive, bool replaceExisting) {
  WriteArchive(target, archive.size(), [&](const PieceWriter& write) { write(archive); }, replaceExisting);
}

void WriteArchive(const std::filesystem::path& target, std::uint64_t size,
                  const std::function<void(const PieceWriter&)>& fill, bool replaceExisting) {
  const fs::path folder = target.parent_path();
  SaveInPieces(platform::FromPath(target), size, replaceExisting,
               folder.empty() ? std::string(".") : platform::FromPath(folder), fill);
}

CliError NoSpaceError(const NoSpaceFailure& failure) {
  if (failure.error())
    return CliError(failure.path(), "cannot tell the free space (" + failure.error().message() + ")");
  if (failure.inodes())
    return CliError(failure.path(), "not enough free inodes (needs " + std::to_string(failure.needed()) + " files, " +
                                        std::to_string(failure.free()) + " free)");
  return CliError(failure.path(), "not enough free space (needs " + BytesText(failure.needed()) + ", " +
                                      Grouped(failure.free()) + " free)");
}

fileio::FolderLock LockFolder(const std::filesystem::path& folder) {
  const std::string shown = folder.empty() ? std::string(".") : platform::FromPath(folder);
  try {
    return fileio::FolderLock::Take(shown, "GSub_SaveFile");
  } catch (const Failure& failure) {
    throw FromFailure(failure, shown);
  }
}

}  // namespace zorvik::cli
