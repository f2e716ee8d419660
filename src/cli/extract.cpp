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

namespace zorvik::cli {
namespace {

namespace fs = std::filesystem;

std::string AfterLastSlash(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The window's layout: the folder is the archive's path without the
// extension of its file name, and that stem names the files. With -o the
// folder is DIR; a file name without an extension then names the files whole.
files::ExtractionLayout LayoutFor(const ExtractOptions& options) {
  const std::optional<std::string> base = files::DecodeOutputBase(options.archive);
  files::ExtractionLayout layout;
  layout.archiveFileName = AfterLastSlash(options.archive);
  if (options.outputDir) {
    layout.folder = *options.outputDir;
    layout.baseName = base ? AfterLastSlash(*base) : layout.archiveFileName;
    return layout;
  }
  if (!base)
    throw CliError(options.archive, "the file name has no extension to cut for the extraction folder; "
                                    "name one with -o DIR");
  layout.folder = *base;
  layout.baseName = AfterLastSlash(*base);
  return layout;
}

void MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CliError(folder.string(), ec.message());
}

void Write(Console& console, const fs::path& path, ByteSpan data, bool force) {
  try {
    files::WriteFileAtomic(path, data, force, "GSub_SaveFile");
  } catch (const Failure& failure) {
    throw FromFailure(failure, path.string());
  }
  console.Verbose(path.string());
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
  Console console(options.verbosity, false);
  ArchiveReader reader(options.archive, options.threads);
  const files::ExtractionLayout layout = LayoutFor(options);
  const std::size_t count = reader.size();

  // Nothing is written unless every file may be written and every member
  // decodes.
  {
    std::error_code ec;
    const fs::file_status status = fs::status(layout.folder, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::directory)
      throw CliError(layout.folder.string(), "exists and is not a folder");
    if (status.type() == fs::file_type::directory) {
      for (std::size_t i = 0; i < count; ++i) CheckTarget(layout.memberPath(static_cast<std::int32_t>(i)), options.force);
      CheckTarget(layout.indexPath(), options.force);
    }
  }
  std::uint64_t bytes = files::IndexFileBytes(layout, count).size();
  for (const PosEntry& entry : reader.entries()) bytes += static_cast<std::uint64_t>(entry.DecSize);
  CheckFreeSpace(layout.folder, bytes);
  console.Phase("checking " + options.archive, count);
  for (std::size_t i = 0; i < count;) {
    const std::size_t n = reader.BatchFrom(i, false);
    reader.Check(i, n);
    console.Step(i += n);
  }

  MakeFolder(layout.folder);
  console.Phase("extracting " + options.archive, count);
  std::vector<ByteArray> batch;
  for (std::size_t i = 0; i < count;) {
    batch.clear();
    batch.resize(reader.BatchFrom(i, true));
    reader.Decode(i, batch);
    for (const ByteArray& member : batch) {
      Write(console, layout.memberPath(static_cast<std::int32_t>(i)), member, options.force);
      console.Step(++i);
    }
  }
  batch = std::vector<ByteArray>();
  Write(console, layout.indexPath(), files::IndexFileBytes(layout, count), options.force);
  return 0;
}

}  // namespace zorvik::cli
