// extract: an archive into its member files and the index file that lists
// them, the same files under the same names as the window's extraction.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/archive_files.h"
#include "cli/archive_reader.h"
#include "cli/commands.h"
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

  // Nothing is written unless every file may be written and every member
  // decodes.
  {
    std::error_code ec;
    const fs::file_status status = fs::status(layout.folder, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::directory)
      throw CliError(platform::FromPath(layout.folder), "exists and is not a folder");
    if (status.type() == fs::file_type::directory) {
      for (std::size_t i = 0; i < count; ++i) CheckTarget(layout.memberPath(static_cast<std::int32_t>(i)), options.force);
      CheckTarget(layout.indexPath(), options.force);
    }
  }
  const std::uint64_t decoded = reader.DecodedBytes(0, count);
  CheckFreeSpace(layout.folder, files::IndexFileBytes(layout, count).size() + decoded);
  console.Phase("checking " + options.archive, count, decoded, reader.progress());
  std::uint64_t checked = 0;
  for (std::size_t i = 0; i < count;) {
    const std::size_t n = reader.BatchFrom(i, files::BatchUse::Checking);
    reader.Check(i, n);
    checked += reader.DecodedBytes(i, n);
    console.Step(i += n, checked);
  }

  MakeFolder(layout.folder);
  console.Phase("extracting " + options.archive, count, decoded, reader.progress());
  std::vector<ByteArray> batch;
  std::uint64_t written = 0;
  for (std::size_t i = 0; i < count;) {
    batch.clear();
    batch.resize(reader.BatchFrom(i, files::BatchUse::Decoding));
    reader.Decode(i, batch);
    for (const ByteArray& member : batch) {
      Write(console, layout.memberPath(static_cast<std::int32_t>(i)), member, options.force);
      written += member.size();
      console.Step(++i, written);
    }
  }
  batch = std::vector<ByteArray>();
  Write(console, layout.indexPath(), files::IndexFileBytes(layout, count), options.force);
  return 0;
}

}  // namespace zorvik::cli
