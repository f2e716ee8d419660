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
#include "codec/clsLS11.h"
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
// the base's dictionary. The base is checked whole first.
ByteArray RebuildOnBase(Console& console, const std::string& basePath, const MemberList& members,
                        const files::IndexFile& parsed, const BuildOptions& options) {
  ArchiveReader base(basePath, options.threads);
  console.Phase({"matching the members with", basePath}, 0, base.DecodedBytes(0, base.size()), base.progress());
  const std::vector<std::int64_t> match = base.Match(members);
  std::vector<clsLS11::RebuildMember> rebuild(members.size());
  std::vector<std::size_t> coded;
  for (std::size_t k = 0; k < members.size(); ++k) {
    rebuild[k] = {match[k], members[k].Data};
    if (match[k] < 0) coded.push_back(k);
  }
  std::uint64_t codedBytes = 0;
  std::vector<std::uint64_t> codedEnds;
  for (std::size_t k : coded) codedEnds.push_back(codedBytes += members[k].Data.size());
  clsLS11 codec;
  codec.SetThreadCount(options.threads);
  if (!coded.empty())
    codec.SetStreamLimits(ChooseLimits(console, options.limits, &base, options.threads, options.level));
  ByteArray archive = RunEncoder(console, codec, {{"encoding", options.index}, codedBytes, options.index, codedBytes,
                                                  options.level, basePath,
                                                  "build without --base for a dictionary of every byte",
                                                  std::move(codedEnds)},
                                 [&](clsLS11& c) { return c.RebuildLS11(base.bytes(), base.header(), rebuild, options.level); });
  if (console.verbosity() == Verbosity::Verbose) {
    const std::size_t kept = members.size() - coded.size();
    console.Verbose("kept " + std::to_string(kept) + (kept == 1 ? " member of " : " members of ") + basePath +
                    ", coded " + std::to_string(coded.size()));
    for (std::size_t k : coded) console.Verbose("coded member " + std::to_string(k) + ": " + parsed.memberLines[k]);
    if (const std::string note = LayoutNotKept(basePath, base.bytes(), base.header()); !note.empty())
      console.Verbose(note);
  }
  return archive;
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
  MemberList members = ReadMembers(console, options.index, parsed);
  const std::uint64_t memberBytes = MemberBytes(members);
  if (memberBytes > kLargestArchive) throw MembersTooLarge(options.index, memberBytes, options.level);
  ByteArray archive;
  if (options.base) {
    archive = RebuildOnBase(console, *options.base, members, parsed, options);
  } else {
    const StreamLimits limits = ChooseLimits(console, options.limits, nullptr, options.threads, options.level);
    clsLS11 codec;
    codec.SetStreamLimits(limits);
    codec.SetThreadCount(options.threads);
    archive = RunEncoder(console, codec, {{"encoding", options.index}, memberBytes, options.index, memberBytes,
                                          options.level, {}, {}, MemberEnds(members)},
                         [&](clsLS11& c) { return c.EncodeLS11Level(members, options.level); });
  }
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
