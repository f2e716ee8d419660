/*
 * Reads an index file, checks it, and loads the member files it lists. ReadIndex comes first: the
 * other functions take its parsed result and rely on its member lines being present and not empty.
 * Members can be read all together or one at a time, and both ways go through ReadMemberAt, so a
 * failure is worded alike. Member k, counted from 0, stands on line k + 2 of the index file.
 */
#include "app/index_input.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>

#include "app/building.h"
#include "app/index_messages.h"
#include "app/messages.h"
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
  // A file that does not read is the command table's one handler's to word.
  const ByteArray bytes = files::ReadWholeFile(index, "Fnc_ReadDecodeData");
  // Tested before parsing, so an archive passed by mistake gets its own message.
  if (LooksLikeArchive(bytes)) throw ArchiveGivenAsIndex(index);
  CheckIndexBytes(index, bytes);
  files::IndexFile parsed;
  bool any = false;
  try {
    any = files::ParseIndexFile(bytes, parsed);
  } catch (const files::NameNotInCodePageError&) {
    throw NotTextInEncoding(index, bytes);
  }
  if (!any) throw CliError(index, "is empty; line 1 must name the archive");
  if (line1NamesArchive && !files::IsPlainFileName(parsed.archiveName))
    throw CliError(index, kLine1Rule);
  if (parsed.memberLines.empty()) throw CliError(index, "lists no member files; an archive needs at least one");
  for (std::size_t k = 0; k < parsed.memberLines.size(); ++k)
    if (parsed.memberLines[k].empty()) throw CliError(index, EmptyMemberReason(parsed, k), "line " + std::to_string(k + 2));
  return parsed;
}

// Every line after line 1 names a member file relative to the index file's
// folder: the folder part of the index path, then the line unchanged.
namespace {
ByteArray ReadMemberAt(const std::string& index, const std::string& path, std::size_t k) {
  try {
    return files::ReadWholeFile(path, "GFnc_ReadFile");
  } catch (const Failure& failure) {
    // The file's own error line becomes the reason inside an error about the index file, so the
    // user sees both the file and the line that named it. Exceptions other than Failure pass
    // through unchanged.
    const CliError error = FromFailure(failure, path);
    throw CliError(index, error.line() + MemberLineHint(index, k), "line " + std::to_string(k + 2));
  }
}
}  // namespace

std::string MemberFilePath(const std::string& index, const files::IndexFile& parsed, std::size_t k) {
  // Joined without adding a separator, so the folder part has to bring its own.
  return files::IndexFolderPart(index) + files::MemberLinePath(parsed.memberLines[k]);
}

ByteArray ReadMemberFile(const std::string& index, const files::IndexFile& parsed, std::size_t k) {
  return ReadMemberAt(index, MemberFilePath(index, parsed, k), k);
}

MemberList ReadMembers(Console& console, const std::string& index, const files::IndexFile& parsed) {
  console.Phase({"reading the member files of", index}, parsed.memberLines.size());
  std::size_t next = 0;
  return roads::ReadMembers(
      index,
      [&](std::string& line) {
        // Returning false ends the list. next lives outside the callback because each call hands
        // over just one line.
        if (next == parsed.memberLines.size()) return false;
        line = parsed.memberLines[next++];
        return true;
      },
      [&](const std::string& path, std::size_t k) { return ReadMemberAt(index, path, k); },
      [&](std::size_t done) { console.Step(done); });
}

std::uint64_t MemberFileBytes(const std::string& index, const files::IndexFile& parsed) {
  const std::string folder = files::IndexFolderPart(index);
  std::uint64_t bytes = 0;
  for (const std::string& line : parsed.memberLines) {
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing: sizes 100, missing and 50 add up
    // to 150. A file listed twice counts twice.
    const std::uintmax_t size = fs::file_size(platform::ToPath(folder + line), ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

bool IsIndexFileName(const std::string& path) {
  const std::string ext = ".ls11";
  if (path.size() < ext.size()) return false;
  // The length test above keeps this start inside the string. Only the path's letters are folded,
  // so ext must stay lower case; "A.LS11" matches, and so does a bare ".ls11".
  return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

IndexedMembers ReadIndexedMembers(const std::string& index) {
  const files::IndexFile parsed = ReadIndex(index, false);
  Console quiet(Verbosity::Quiet, false);
  IndexedMembers out;
  out.files = ReadMembers(quiet, index, parsed);
  out.lines = parsed.memberLines;
  return out;
}

// Counts bytes already in memory, whereas MemberFileBytes asks the file system before anything is
// read.
std::uint64_t MemberBytes(const MemberList& members) {
  std::uint64_t bytes = 0;
  for (const MemberData& m : members) bytes += m.Data.size();
  return bytes;
}

}  // namespace zorvik::cli
