// build: an archive from an index file and the member files it lists; at
// level 0 byte for byte the archive the window's rebuilding writes.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "app/archive_files.h"
#include "cli/archive_reader.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/targets.h"
#include "codec/clsLS11.h"
#include "common/platform.h"

namespace zorvik::cli {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kLine1Rule[] = "line 1 must be a plain file name (not empty, no '\\', '/' or ':', not '.' or '..')";
#else
constexpr char kLine1Rule[] = "line 1 must be a plain file name (not empty, no '/', not '.' or '..')";
#endif

}  // namespace

// Line 1 names the archive only when no -o names it.
files::IndexFile ReadIndex(const std::string& index, bool line1NamesArchive) {
  ByteArray bytes;
  try {
    bytes = files::ReadWholeFile(index, "Fnc_ReadDecodeData");
  } catch (const Failure& failure) {
    throw FromFailure(failure, index);
  }
  if (LooksLikeArchive(bytes)) throw ArchiveGivenAsIndex(index);
  files::IndexFile parsed;
  bool any = false;
  try {
    any = files::ParseIndexFile(bytes, parsed);
  } catch (const files::NameNotInCodePageError&) {
    throw CliError(index, "is not text in code page " + platform::IndexCodePageName());
  }
  if (!any) throw CliError(index, "is empty; line 1 must name the archive");
  if (line1NamesArchive && !files::IsPlainFileName(parsed.archiveName))
    throw CliError(index, kLine1Rule);
  if (parsed.memberLines.empty()) throw CliError(index, "lists no member files; an archive needs at least one");
  for (std::size_t k = 0; k < parsed.memberLines.size(); ++k)
    if (parsed.memberLines[k].empty()) throw CliError(index, "empty member name", "line " + std::to_string(k + 2));
  return parsed;
}

// Every line after line 1 names a member file relative to the index file's
// folder: the folder part of the index path, then the line unchanged.
MemberList ReadMembers(Console& console, const std::string& index, const files::IndexFile& parsed) {
  const std::string folder = files::IndexFolderPart(index);
  MemberList members(parsed.memberLines.size());
  console.Phase("reading the member files of " + index, members.size());
  for (std::size_t k = 0; k < members.size(); ++k) {
    const std::string path = folder + parsed.memberLines[k];
    try {
      members[k].Data = files::ReadWholeFile(path, "GFnc_ReadFile");
    } catch (const Failure& failure) {
      const CliError error = FromFailure(failure, path);
      throw CliError(index, error.line(), "line " + std::to_string(k + 2));
    }
    console.Step(k + 1);
  }
  return members;
}

void RefuseTerminalOutput(bool force, const std::string& what) {
  if (::isatty(STDOUT_FILENO) == 1 && !force)
    throw CliError("standard output", "is a terminal; not writing " + what + " to it (use -f to force)");
}

// The member files' sizes as the file system gives them, added up, so that
// members too large for an archive are refused before they are read. A file
// whose size cannot be had counts 0: reading it reports why.
std::uint64_t MemberFileBytes(const std::string& index, const files::IndexFile& parsed) {
  const std::string folder = files::IndexFolderPart(index);
  std::uint64_t bytes = 0;
  for (const std::string& line : parsed.memberLines) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(platform::ToPath(folder + line), ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

std::uint64_t MemberBytes(const MemberList& members) {
  std::uint64_t bytes = 0;
  for (const MemberData& m : members) bytes += m.Data.size();
  return bytes;
}

void WriteStdout(ByteSpan data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CliError("standard output", std::generic_category().message(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

namespace {

// The archive on a base: every listed member whose bytes are those of a
// member of the base takes that member's stream; the others are coded with
// the base's dictionary. The base is checked whole first.
ByteArray RebuildOnBase(Console& console, const std::string& basePath, const MemberList& members,
                        const files::IndexFile& parsed, const BuildOptions& options) {
  ArchiveReader base(basePath, options.threads);
  clsLS11 codec;
  codec.SetThreadCount(options.threads);
  console.Phase("matching the members with " + basePath, 0, base.DecodedBytes(0, base.size()), base.progress());
  codec.SetProgress(base.progress().get());
  std::vector<std::int64_t> match;
  try {
    match = codec.MatchBaseMembers(base.bytes(), base.header(), members);
  } catch (const Failure& failure) {
    throw MemberError(basePath, base.bytes(), base.header(), codec.failedMember(), failure);
  }
  std::vector<clsLS11::RebuildMember> rebuild(members.size());
  std::vector<std::size_t> coded;
  for (std::size_t k = 0; k < members.size(); ++k) {
    rebuild[k] = {match[k], members[k].Data};
    if (match[k] < 0) coded.push_back(k);
  }
  std::uint64_t codedBytes = 0;
  for (std::size_t k : coded) codedBytes += members[k].Data.size();
  if (!coded.empty())
    codec.SetStreamLimits(ChooseLimits(console, options.limits, &base, options.threads, options.level));
  const auto progress = std::make_shared<Progress>();
  console.Phase("encoding " + options.index, 0, codedBytes, progress);
  codec.SetProgress(progress.get());
  ByteArray archive;
  try {
    archive = codec.RebuildLS11(base.bytes(), base.header(), rebuild, options.level);
  } catch (const Failure& failure) {
    throw EncodeError(options.index, failure, codedBytes, options.level);
  }
  console.ClearProgress();
  if (console.verbosity() == Verbosity::Verbose) {
    const std::size_t kept = members.size() - coded.size();
    console.Verbose("kept " + std::to_string(kept) + (kept == 1 ? " member of " : " members of ") + basePath +
                    ", coded " + std::to_string(coded.size()));
    for (std::size_t k : coded) console.Verbose("coded member " + std::to_string(k) + ": " + parsed.memberLines[k]);
    if (!clsLS11::HasOrdinaryLayout(base.bytes(), base.header()))
      console.Verbose("layout of " + basePath +
                      " not kept: its streams are not back to back in table order; the kept ones are copied as they are");
  }
  return archive;
}

}  // namespace

int RunBuild(const BuildOptions& options) {
  const bool toStdout = options.output && *options.output == "-";
  Console console(options.verbosity, toStdout);
  const files::IndexFile parsed = ReadIndex(options.index, !options.output);
  const fs::path target = platform::ToPath(options.output ? *options.output : parsed.archiveName);

  if (toStdout) {
    RefuseTerminalOutput(options.force, "an archive");
  } else {
    CheckTarget(target, options.force);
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
    const auto progress = std::make_shared<Progress>();
    console.Phase("encoding " + options.index, 0, memberBytes, progress);
    clsLS11 codec;
    codec.SetStreamLimits(limits);
    codec.SetThreadCount(options.threads);
    codec.SetProgress(progress.get());
    try {
      archive = codec.EncodeLS11Level(members, options.level);
    } catch (const Failure& failure) {
      throw EncodeError(options.index, failure, memberBytes, options.level);
    }
  }
  members = MemberList();
  console.ClearProgress();

  if (toStdout) {
    WriteStdout(archive);
    return 0;
  }
  CheckFreeSpace(target.parent_path(), archive.size());
  try {
    files::WriteFileAtomic(target, archive, options.force, "GSub_SaveFile");
  } catch (const Failure& failure) {
    throw FromFailure(failure, platform::FromPath(target));
  }
  console.Verbose(platform::FromPath(target));
  return 0;
}

}  // namespace zorvik::cli
