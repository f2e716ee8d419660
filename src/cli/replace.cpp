// replace: one member of an archive made new from a file; every other member
// keeps its stream, and the archive its header and dictionary.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/archive_files.h"
#include "app/archive_reader.h"
#include "cli/commands.h"
#include "cli/encoder_call.h"
#include "cli/members.h"
#include "app/messages.h"
#include "app/targets.h"
#include "cli/rebuild_output.h"
#include "codec/clsLS11.h"
#include "codec/layout.h"
#include "common/platform.h"

namespace zorvik::cli {

int RunReplace(const ReplaceOptions& options) {
  Console console(options.verbosity, false, options.progress);
  ArchiveReader reader(options.archive, options.threads);
  const std::size_t n = SelectOneMember(options.member, NamesOf(options.archive), reader.size());
  // In place the archive is replaced as it is meant to be; -o OUT is
  // replaced only with -f.
  const std::filesystem::path target = platform::ToPath(options.output.value_or(options.archive));
  const bool replaceExisting = options.output ? options.force : true;
  const fileio::FolderLock lock = LockFolder(target.parent_path());
  CheckTarget(target, replaceExisting, TargetKind::Archive, options.output ? files::FileNameOf(options.archive) : "");

  const ByteArray bytes = files::ReadWholeFile(options.file, "GFnc_ReadFile");

  // Every stream is kept as it is, so the whole archive must decode first.
  console.Phase({"checking", options.archive}, reader.size(), reader.DecodedBytes(0, reader.size()), reader.progress());
  std::size_t done = 0;
  ForEachBatch(reader, AllMembers(reader.size()), files::BatchUse::Checking, [&](std::size_t first, std::size_t count) {
    reader.Check(first, count);
    console.Step(done += count);
  });
  // The member's own bytes again keep its stream: the archive stays as it was.
  std::vector<ByteArray> old(1);
  reader.Decode(n, old);
  const bool same = old[0] == bytes;
  old = std::vector<ByteArray>();

  RebuildOutput output;
  output.keep.resize(reader.size());
  for (std::size_t i = 0; i < output.keep.size(); ++i) output.keep[i] = static_cast<std::int64_t>(i);
  if (!same) output.keep[n] = -1;
  const StreamLimits limits =
      same ? StreamLimits{} : ChooseLimits(console, options.limits, &reader, options.threads, options.level);
  clsLS11 codec;
  codec.SetStreamLimits(limits);
  codec.SetThreadCount(options.threads);
  const ByteSpan baseHead = reader.BytesWith(0, ls11::kTableOffset)
                                .first(static_cast<std::size_t>(std::min<std::uint64_t>(reader.fileSize(), ls11::kTableOffset)));
  output.head = RunEncoder(
      console, codec,
      {{"encoding member " + std::to_string(n) + " of", options.archive}, same ? 0 : bytes.size(), options.file,
       bytes.size(), options.level, options.archive,
       "extract " + options.archive + " and build it anew for a dictionary of every byte"},
      [&](clsLS11& c) {
        const std::vector<std::int64_t> codedSizes =
            same ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{static_cast<std::int64_t>(bytes.size())};
        output.entries = c.PlanRebuild(baseHead, reader.fileSize(), reader.header(), output.keep, codedSizes);
        CodedRun run;
        if (!same) run.members = {n};
        const std::vector<ByteSpan> spans = same ? std::vector<ByteSpan>{} : std::vector<ByteSpan>{bytes};
        run.streams = c.CodeOnBase(baseHead, spans, run.members, options.level, output.entries);
        if (!same) output.runs.push_back(std::move(run));
        return c.RebuildHead(baseHead, output.entries, output.offsets);
      });
  WriteRebuild(output, reader, target, false, replaceExisting);
  console.Verbose(platform::FromPath(target));
  return 0;
}

}  // namespace zorvik::cli
