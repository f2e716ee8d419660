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
#include "common/platform_text.h"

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

void MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CliError(platform::FromPath(folder), ec.message());
}

void Write(Console& console, const fs::path& path, ByteSpan data, bool force) {
  try {
    files::WriteFileAtomic(path, data, force, "GSub_SaveFile");
  } catch (const Failure& failure) {
    throw FromFailure(failure, platform::FromPath(path));
  }
  console.Verbose(platform::FromPath(path));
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

  // Nothing is written unless every file may be written and every member
  // decodes.
  {
    std::error_code ec;
    const fs::file_status status = fs::status(layout.folder, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::directory)
      throw CliError(platform::FromPath(layout.folder), "exists and is not a folder");
    if (status.type() == fs::file_type::directory) {
      for (const MemberRange& run : runs)
        for (std::size_t i = run.first; i <= run.last; ++i)
          CheckTarget(layout.memberPath(static_cast<std::int32_t>(i)), options.force);
      if (whole) CheckTarget(layout.indexPath(), options.force);
    }
  }
  std::uint64_t bytes = whole ? files::IndexFileBytes(layout, count).size() : 0;
  for (const MemberRange& run : runs)
    for (std::size_t i = run.first; i <= run.last; ++i) bytes += static_cast<std::uint64_t>(reader.entries()[i].DecSize);
  CheckFreeSpace(layout.folder, bytes);
  console.Phase("checking " + options.archive, chosen);
  std::size_t done = 0;
  ForEachBatch(reader, runs, files::BatchUse::Checking, [&](std::size_t first, std::size_t n) {
    reader.Check(first, n);
    console.Step(done += n);
  });

  MakeFolder(layout.folder);
  console.Phase("extracting " + options.archive, chosen);
  done = 0;
  std::vector<ByteArray> batch;
  ForEachBatch(reader, runs, files::BatchUse::Decoding, [&](std::size_t first, std::size_t n) {
    batch.clear();
    batch.resize(n);
    reader.Decode(first, batch);
    for (std::size_t j = 0; j < n; ++j) {
      Write(console, layout.memberPath(static_cast<std::int32_t>(first + j)), batch[j], options.force);
      console.Step(++done);
    }
  });
  batch = std::vector<ByteArray>();
  if (whole) Write(console, layout.indexPath(), files::IndexFileBytes(layout, count), options.force);
  return 0;
}

}  // namespace zorvik::cli
