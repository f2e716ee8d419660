#pragma once
// Checks made on every file a command is about to write, before it writes
// anything, so that a refusal leaves all files as they were.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/file_io.h"

#include "base/bytes.h"

#include "app/console.h"
#include "common/modCommon.h"

namespace zorvik::cli {

// What a command writes to a target: an archive, which never starts as a
// program does, or a file of an extraction (a member, the index file), which
// may hold a program of the game's own.
enum class TargetKind { Archive, Extracted };

// Throws CliError when path exists and may not be replaced: with or without
// force a symbolic link and a program (a file that starts with an ELF or a PE
// header; on Windows also zorvik.exe and zorvik-cli.exe), which covers the
// running program; without force any existing file; with force a read-only
// file or anything but a regular file. For an extraction's files a program is
// refused only in the running program's own folder: elsewhere it is a member
// extracted before, and -f replaces it. The atomic write checks again when it
// replaces the file.
// A folder is refused as such; fileName, when given, is the file name that
// a -o naming the folder was meant to add ("is a folder; -o takes the
// archive's file name (for example adir/GAME.nb6)").
void CheckTarget(const std::filesystem::path& path, bool force, TargetKind kind = TargetKind::Archive,
                 const std::string& fileName = {});

// Writes an archive atomically once it fits in the free space of its
// folder's file system (SaveWhole): a shortfall is NoSpaceFailure about the
// folder, which NoSpaceError words; a file error names the file.
void WriteArchive(const std::filesystem::path& target, ByteSpan archive, bool replaceExisting);

// The same for an archive of size bytes written in pieces (SaveInPieces).
void WriteArchive(const std::filesystem::path& target, std::uint64_t size,
                  const std::function<void(const PieceWriter&)>& fill, bool replaceExisting);

// "FOLDER: not enough free space (needs N bytes, M free)", or "... free
// inodes (needs N files, M free)".
CliError NoSpaceError(const NoSpaceFailure& failure);

// The run's hold on the folder it writes into (fileio::FolderLock), taken
// before anything there is looked at: a run cut off there is finished or
// undone first. Throws CliError when another run keeps it.
fileio::FolderLock LockFolder(const std::filesystem::path& folder);

}  // namespace zorvik::cli
