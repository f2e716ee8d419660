// build: an archive from an index file and the member files it lists; at
// level 0 byte for byte the archive the window's rebuilding writes.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/archive_files.h"
#include "app/archive_notes.h"
#include "app/archive_reader.h"
#include "cli/commands.h"
#include "cli/encoder_call.h"
#include "app/index_input.h"
#include "cli/standard_output.h"
#include "app/messages.h"
#include "app/targets.h"
#include "cli/rebuild_output.h"
#include "codec/clsLS11.h"
#include "codec/layout.h"
#include "common/platform.h"

namespace zorvik::cli {
namespace {

namespace fs = std::filesystem;

// The members' sizes added up, member by member: where each one's bytes end.
std::vector<std::uint64_t> MemberEnds(const MemberList& members) {
  std::vector<std::uint64_t> ends;
  std::uint64_t bytes = 0;
  for (const MemberData& m : members) ends.push_back(bytes += m.Data.size());
  return ends;
}

// The archive on a base: every listed member whose bytes are those of a
// member of the base takes that member's stream; the others are coded with
// the base's dictionary. The base is checked whole first. Neither the base
// nor the members are held whole: the member files are read once for their
// sizes and hashes, again (one at a time) where a base member may be theirs,
// and those to be coded a batch at a time; the base is decoded a batch at a
// time; the archive is written out in pieces.
void RebuildOnBase(Console& console, const std::string& basePath, const files::IndexFile& parsed,
                   const BuildOptions& options, const fs::path& target, bool toStdout) {
  const std::string& index = options.index;
  const std::size_t n = parsed.memberLines.size();
  std::vector<clsLS11::MemberKey> keys(n);
  console.Phase({"reading the member files of", index}, n);
  std::uint64_t memberBytes = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const ByteArray bytes = ReadMemberFile(index, parsed, k);
    keys[k] = {static_cast<std::int64_t>(bytes.size()), clsLS11::MatchHash(bytes)};
    memberBytes += bytes.size();
    console.Step(k + 1);
  }
  if (memberBytes > kLargestArchive) throw MembersTooLarge(index, memberBytes, options.level);

  ArchiveReader base(basePath, options.threads);
  console.Phase({"matching the members with", basePath}, 0, base.DecodedBytes(0, base.size()), base.progress());
  // A member file that no longer reads as it did is no match: it is coded,
  // and reading it then says why it does not read.
  const auto same = [&](std::size_t k, ByteSpan decoded) {
    try {
      const ByteArray bytes = files::ReadWholeFile(MemberFilePath(index, parsed, k), "GFnc_ReadFile");
      return bytes.size() == decoded.size() && std::equal(bytes.begin(), bytes.end(), decoded.begin());
    } catch (...) {
      return false;
    }
  };
  // The base's streams walked for the limits to code within in the same
  // reading, where they are wanted.
  std::vector<StreamStats> stats;
  const bool walk = LimitsWalkBase(options.limits, options.level);
  std::vector<std::int64_t> keep(n, -1);
  for (std::size_t i = 0; i < base.size();) {
    const std::size_t count = base.BatchFrom(i, files::BatchUse::Checking);
    base.Match(i, count, keys, same, keep, walk ? &stats : nullptr);
    i += count;
  }
  std::vector<std::size_t> coded;
  std::vector<std::int64_t> codedSizes;
  std::uint64_t codedBytes = 0;
  std::vector<std::uint64_t> codedEnds;
  for (std::size_t k = 0; k < n; ++k) {
    if (keep[k] >= 0) continue;
    coded.push_back(k);
    codedSizes.push_back(keys[k].size);
    codedEnds.push_back(codedBytes += static_cast<std::uint64_t>(keys[k].size));
  }
  clsLS11 codec;
  codec.SetThreadCount(options.threads);
  if (!coded.empty())
    codec.SetStreamLimits(
        ChooseLimits(console, options.limits, &base, options.threads, options.level, walk ? &stats : nullptr));
  const ByteSpan baseHead = base.BytesWith(0, ls11::kTableOffset).first(
      static_cast<std::size_t>(std::min<std::uint64_t>(base.fileSize(), ls11::kTableOffset)));
  RebuildOutput output;
  output.keep = keep;
  output.head = RunEncoder(
      console, codec,
      {{"encoding", index}, codedBytes, index, codedBytes, options.level, basePath,
       "build without --base for a dictionary of every byte", std::move(codedEnds)},
      [&](clsLS11& c) {
        output.entries = c.PlanRebuild(baseHead, base.fileSize(), base.header(), keep, codedSizes);
        // The coded members a batch at a time, of at most a batch's bytes
        // (one member at least); no member coded is one empty batch.
        std::size_t j = 0;
        do {
          CodedRun run;
          std::vector<ByteArray> bytes;
          std::uint64_t batchBytes = 0;
          for (; j < coded.size(); ++j) {
            const auto size = static_cast<std::uint64_t>(codedSizes[j]);
            if (!run.members.empty() && batchBytes + size > static_cast<std::uint64_t>(files::kBatchBytes)) break;
            run.members.push_back(coded[j]);
            bytes.push_back(ReadMemberFile(index, parsed, coded[j]));
            batchBytes += size;
          }
          const std::vector<ByteSpan> spans(bytes.begin(), bytes.end());
          run.streams = c.CodeOnBase(baseHead, spans, run.members, options.level, output.entries);
          if (!run.members.empty()) output.runs.push_back(std::move(run));
        } while (j < coded.size());
        return c.RebuildHead(baseHead, output.entries, output.offsets);
      });
  if (console.verbosity() == Verbosity::Verbose) {
    const std::size_t kept = n - coded.size();
    console.Verbose("kept " + std::to_string(kept) + (kept == 1 ? " member of " : " members of ") + basePath +
                    ", coded " + std::to_string(coded.size()));
    for (std::size_t k : coded) console.Verbose("coded member " + std::to_string(k) + ": " + parsed.memberLines[k]);
    const std::uint64_t tableEnd = static_cast<std::uint64_t>(ls11::DataStart(base.size()));
    if (const std::string note = LayoutNotKept(basePath, base.BytesWith(tableEnd - ls11::kTableEndBytes, ls11::kTableEndBytes), base.header());
        !note.empty())
      console.Verbose(note);
  }
  WriteRebuild(output, base, target, toStdout, options.force);
}

}  // namespace

namespace {
// The archive's file name for a -o that names a folder: line 1's, or the
// index file's own name with the archive's extension.
std::string ExampleArchiveName(const std::string& index, const files::IndexFile& parsed) {
  if (files::IsPlainFileName(parsed.archiveName)) return parsed.archiveName;
  const std::string name = files::FileNameOf(index);
  const std::size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".nb6";
}
}  // namespace

int RunBuild(const BuildOptions& options) {
  const bool toStdout = options.output && *options.output == "-";
  Console console(options.verbosity, toStdout, options.progress);
  // The member files are read as a whole extraction: one cut off in their
  // folder is put right first, and none goes on there meanwhile.
  const fileio::FolderLock memberFolder = LockFolder(platform::ToPath(options.index).parent_path());
  const files::IndexFile parsed = ReadIndex(options.index, !options.output);
  const fs::path target = platform::ToPath(options.output ? *options.output : parsed.archiveName);

  fileio::FolderLock lock;
  if (toStdout) {
    RefuseTerminalOutput(options.force, "an archive");
  } else {
    lock = LockFolder(target.parent_path());
    CheckTarget(target, options.force, TargetKind::Archive, options.output ? ExampleArchiveName(options.index, parsed) : "");
  }

  if (const std::uint64_t bytes = MemberFileBytes(options.index, parsed); bytes > kLargestArchive)
    throw MembersTooLarge(options.index, bytes, options.level);
  if (options.base) {
    RebuildOnBase(console, *options.base, parsed, options, target, toStdout);
    if (!toStdout) console.Verbose(platform::FromPath(target));
    return 0;
  }
  MemberList members = ReadMembers(console, options.index, parsed);
  const std::uint64_t memberBytes = MemberBytes(members);
  if (memberBytes > kLargestArchive) throw MembersTooLarge(options.index, memberBytes, options.level);
  const StreamLimits limits = ChooseLimits(console, options.limits, nullptr, options.threads, options.level);
  clsLS11 codec;
  codec.SetStreamLimits(limits);
  codec.SetThreadCount(options.threads);
  const ByteArray archive = RunEncoder(console, codec, {{"encoding", options.index}, memberBytes, options.index, memberBytes,
                                                        options.level, {}, {}, MemberEnds(members)},
                                       [&](clsLS11& c) { return c.EncodeLS11Level(members, options.level); });
  members = MemberList();

  if (toStdout) {
    WriteStdout(archive);
    return 0;
  }
  WriteArchive(target, archive, options.force);
  console.Verbose(platform::FromPath(target));
  return 0;
}

}  // namespace zorvik::cli
