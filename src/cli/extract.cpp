// extract: an archive into its member files and the index file that lists
// them, the same files under the same names as the window's extraction; or
// only the members named, under the same names, without the index file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/archive_files.h"
#include "cli/archive_reader.h"
#include "cli/commands.h"
#include "cli/members.h"
#include "cli/targets.h"
#include "common/file_io.h"
#include "common/free_space.h"
#include "common/platform.h"

namespace zorvik::cli {
namespace {

namespace fs = std::filesystem;

// The window's layout: the folder is the archive's path without the
// extension of its file name, and that stem names the files. With -o the
// folder is DIR; a file name without an extension then names the files whole.
files::ExtractionLayout LayoutFor(const ExtractOptions& options) {
  const std::optional<std::string> base = files::DecodeOutputBase(options.archive);
  if (options.outputDir) {
    files::ExtractionLayout layout = files::ExtractionLayout::ForBase(base.value_or(options.archive), options.archive);
    layout.folder = platform::ToPath(*options.outputDir);
    return layout;
  }
  if (!base)
    throw CliError(options.archive, "the file name has no extension to cut for the extraction folder; "
                                    "name one with -o DIR");
  return files::ExtractionLayout::ForBase(*base, options.archive);
}

// The folder and those of its parents that do not exist yet, the folder
// first.
std::vector<fs::path> MissingFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path at = folder; !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  return missing;
}

void MakeFolder(const fs::path& folder, const std::vector<fs::path>& missing, fileio::NewFolders& made) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code exists;
    if (fs::is_directory(*it, exists)) made.Made(platform::FromPath(*it));
  }
  if (ec) throw CliError(platform::FromPath(folder), ec.message());
}

void Stage(fileio::FileBatch& batch, const fs::path& path, ByteSpan data, bool force) {
  try {
    files::StageFile(batch, path, data, force, "GSub_SaveFile");
  } catch (const Failure& failure) {
    throw FromFailure(failure, platform::FromPath(path));
  }
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
  Console console(options.verbosity, false);
  ArchiveReader reader(options.archive, options.threads);
  const files::ExtractionLayout layout = LayoutFor(options);
  if (!files::IndexNamesFit(layout))
    throw CliError(options.archive, "the index file cannot hold this name in code page " +
                                        platform::IndexCodePageName() + "; rename the archive");
  const std::size_t count = reader.size();
  // The members to write, as runs of consecutive ones: all of them and the
  // index file, or those named and no index file.
  const bool whole = options.members.empty();
  const std::vector<MemberRange> runs = whole ? AllMembers(count) : SelectMembers(options.members, layout, count);
  std::size_t chosen = 0;
  for (const MemberRange& run : runs) chosen += run.last - run.first + 1;

  // Nothing is written unless every file may be written.
  {
    std::error_code ec;
    const fs::file_status status = fs::status(layout.folder, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::directory)
      throw CliError(platform::FromPath(layout.folder), "exists and is not a folder");
    if (status.type() == fs::file_type::directory) {
      for (const MemberRange& run : runs)
        for (std::size_t i = run.first; i <= run.last; ++i)
          CheckTarget(layout.memberPath(static_cast<std::int32_t>(i)), options.force, TargetKind::Extracted);
      if (whole) CheckTarget(layout.indexPath(), options.force, TargetKind::Extracted);
    }
  }
  std::uint64_t decoded = 0;
  for (const MemberRange& run : runs) decoded += reader.DecodedBytes(run.first, run.last - run.first + 1);
  CheckFreeSpace(layout.folder, (whole ? files::IndexFileBytes(layout, count).size() : 0) + decoded);
  const std::vector<fs::path> missing = MissingFolders(layout.folder);
  const std::size_t files = chosen + (whole ? 1 : 0);
  {
    const std::string shown = layout.folder.empty() ? std::string(".") : platform::FromPath(layout.folder);
    if (const auto shortfall = fileio::FindFileShortfall(shown, files + missing.size()))
      throw CliError(shown, "not enough free inodes (needs " + std::to_string(shortfall->needed) + " files, " +
                                std::to_string(shortfall->free) + " free)");
  }

  // Every member and the index file go to temporary names first and into
  // place together once all are written. A member that does not decode, or
  // a write that fails, removes them all again (and the folders made for
  // them): the folder is left as it was.
  fileio::NewFolders made;
  MakeFolder(layout.folder, missing, made);
  fileio::FileBatch staged;
  console.Phase({"extracting", options.archive}, chosen, decoded, reader.progress());
  std::size_t done = 0;
  std::uint64_t written = 0;
  std::vector<ByteArray> batch;
  ForEachBatch(reader, runs, files::BatchUse::Decoding, [&](std::size_t first, std::size_t n) {
    batch.clear();
    batch.resize(n);
    reader.Decode(first, batch);
    for (std::size_t j = 0; j < n; ++j) {
      Stage(staged, layout.memberPath(static_cast<std::int32_t>(first + j)), batch[j], options.force);
      written += batch[j].size();
      console.Step(++done, written);
    }
  });
  batch = std::vector<ByteArray>();
  if (whole) Stage(staged, layout.indexPath(), files::IndexFileBytes(layout, count), options.force);
  try {
    staged.Commit();
  } catch (const Failure& failure) {
    throw FromFailure(failure, platform::FromPath(layout.folder));
  }
  made.Keep();
  for (const MemberRange& run : runs)
    for (std::size_t i = run.first; i <= run.last; ++i)
      console.Verbose(platform::FromPath(layout.memberPath(static_cast<std::int32_t>(i))));
  if (whole) console.Verbose(platform::FromPath(layout.indexPath()));
  return 0;
}

}  // namespace zorvik::cli
