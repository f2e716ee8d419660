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
#include "app/extraction.h"
#include "app/archive_reader.h"
#include "cli/commands.h"
#include "cli/members.h"
#include "app/targets.h"
#include "common/file_io.h"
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

}  // namespace

int RunExtract(const ExtractOptions& options) {
  Console console(options.verbosity, false, options.progress);
  ArchiveReader reader(options.archive, options.threads);
  roads::ExtractionPlan plan{LayoutFor(options), {}, options.members.empty()};
  const files::ExtractionLayout& layout = plan.layout;
  if (!files::IndexNamesFit(layout))
    throw CliError(options.archive, "the index file cannot hold this name in code page " +
                                        platform::IndexCodePageName() + "; rename the archive");
  // The members to write, as runs of consecutive ones: all of them and the
  // index file, or those named and no index file.
  plan.runs = plan.indexFile ? AllMembers(reader.size()) : SelectMembers(options.members, layout, reader.size());

  roads::ExtractionHooks hooks;
  hooks.replaceExisting = options.force;
  // Nothing is written unless every file may be written.
  const fileio::FolderLock lock = LockFolder(layout.folder);
  hooks.refuse = [&] {
    std::error_code ec;
    const fs::file_status status = fs::status(layout.folder, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::directory)
      throw CliError(platform::FromPath(layout.folder), "exists and is not a folder");
    if (status.type() != fs::file_type::directory) return;
    for (const MemberRange& run : plan.runs)
      for (std::size_t i = run.first; i <= run.last; ++i)
        CheckTarget(layout.memberPath(static_cast<std::int32_t>(i)), options.force, TargetKind::Extracted);
    if (plan.indexFile) CheckTarget(layout.indexPath(), options.force, TargetKind::Extracted);
  };
  hooks.started = [&](std::size_t members, std::uint64_t bytes) {
    console.Phase({"extracting", options.archive}, members, bytes, reader.progress());
  };
  hooks.step = [&](std::size_t done, std::uint64_t bytes) { console.Step(done, bytes); };
  roads::ArchiveMembers members(
      reader.entries(), [&](std::size_t first, std::span<ByteArray> outs) { reader.Decode(first, outs); }, nullptr,
      options.threads == 1 ? files::kOneThreadBatchBytes : files::kBatchBytes);
  roads::Extract(plan, members, hooks);

  for (const MemberRange& run : plan.runs)
    for (std::size_t i = run.first; i <= run.last; ++i)
      console.Verbose(platform::FromPath(layout.memberPath(static_cast<std::int32_t>(i))));
  if (plan.indexFile) console.Verbose(platform::FromPath(layout.indexPath()));
  return 0;
}

}  // namespace zorvik::cli
