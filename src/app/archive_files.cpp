/*
 * Turns an archive's path into the names its extraction writes, builds the index file that lists
 * them, reads such a file back, and cuts an entry table into batches. IndexFileBytes takes its
 * member lines from the same memberName that memberPath puts on disk, so the index and the files
 * agree. ParseIndexFile goes the other way, and IndexFolderPart gives the prefix its member lines
 * are joined to. Nothing is kept between calls.
 */
#include "app/archive_files.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/FileSystemObject.h"
#include "common/file_io.h"
#include "common/platform.h"

namespace zorvik::files {

std::filesystem::path ExtractionLayout::indexPath() const { return folder / platform::ToPath(baseName + ".ls11"); }

std::string ExtractionLayout::memberName(std::int32_t index) const {
  // Three digits are a minimum, not a limit: 7 gives "007" and 1000 gives "1000". The longest
  // 32-bit value takes 11 characters and the NUL, so 16 hold it.
  char number[16];
  std::snprintf(number, sizeof number, "%03d", static_cast<int>(index));
  return baseName + "." + number;
}

std::filesystem::path ExtractionLayout::memberPath(std::int32_t index) const {
  return folder / platform::ToPath(memberName(index));
}

// Tries the conversion whose failure makes IndexFileBytes throw, so a caller can ask first.
bool IndexNamesFit(const ExtractionLayout& layout) {
  // Member names add only ASCII to the base name.
  return platform::ToIndexText(layout.archiveFileName) && platform::ToIndexText(layout.baseName);
}

NameNotInCodePageError::NameNotInCodePageError(const std::string& name)
    : std::runtime_error("'" + name + "' has characters that code page " + platform::IndexCodePageName() +
                         " cannot hold"),
      name_(name) {}

// The whole base becomes the folder, not its parent: "dir/DATA" with "dir/DATA.nb6" puts the index
// at dir/DATA/DATA.ls11 and member 0 at dir/DATA/DATA.000.
ExtractionLayout ExtractionLayout::ForBase(const std::string& base, const std::string& archivePath) {
  ExtractionLayout layout;
  layout.folder = platform::ToPath(base);
  layout.baseName = FileNameOf(base);
  layout.archiveFileName = FileNameOf(archivePath);
  return layout;
}

std::string FileNameOf(const std::string& path) { return platform::AfterLastSeparator(path); }

std::optional<std::string> DecodeOutputBase(const std::string& archivePath) {
  const std::size_t slash = platform::LastSeparator(archivePath);
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = archivePath.rfind('.');
  // In "my.dir/DATA" the last dot is at 2 and the name starts at 7, so the dot belongs to the
  // folder.
  if (dot == std::string::npos || dot <= nameStart) return std::nullopt;  // no "." in the name, or only a leading one
  const std::string stem = archivePath.substr(nameStart, dot - nameStart);
  // With such a stem the base would name the folder itself or its parent: "dir/...nb6" would give
  // "dir/..".
  if (stem == "." || stem == "..") return std::nullopt;
  return archivePath.substr(0, dot);
}

ByteArray IndexFileBytes(const ExtractionLayout& layout, std::size_t memberCount) {
  ByteArray out;
  auto line = [&out](const std::string& text) {
    const std::optional<std::string> bytes = platform::ToIndexText(text);
    if (!bytes) throw NameNotInCodePageError(text);
    out.insert(out.end(), bytes->begin(), bytes->end());
    out.push_back('\r');
    out.push_back('\n');
  };
  line(layout.archiveFileName);
  for (std::size_t i = 0; i < memberCount; ++i) line(layout.memberName(static_cast<std::int32_t>(i)));
  return out;
}

bool ParseIndexFile(ByteSpan bytes, IndexFile& out) {
  const platform::IndexEncoding encoding = TakeByteOrderMark(bytes);
  LineReader reader(bytes);
  std::optional<std::string> first = reader.Next();
  if (!first) return false;
  auto text = [encoding](const std::string& bytes) {
    std::optional<std::string> name = platform::FromIndexText(bytes, encoding);
    if (!name) throw NameNotInCodePageError(bytes);
    return std::move(*name);
  };
  // From here out is filled step by step: a later line that cannot be converted throws with the
  // earlier ones already stored, so use out only after a true return. A false return leaves it
  // untouched.
  out.archiveName = text(*first);
  out.memberLines.clear();
  while (std::optional<std::string> line = reader.Next()) out.memberLines.push_back(MemberLinePath(text(*line)));
  return true;
}

std::string MemberLinePath(std::string line) {
  std::replace(line.begin(), line.end(), '\\', platform::kFolderSeparator);
  return line;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
  if (platform::LastSeparator(name) != std::string::npos) return false;
  // "C:DATA.nb6" names a file in drive C's current folder.
  if (platform::kHasDrives && name.find(':') != std::string::npos) return false;
  return true;
}

bool IsProgramFile(const std::string& name, const std::string& procName) {
  const std::filesystem::path path = platform::ToPath(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  // Through a link, the file it names.
  const std::filesystem::path file = std::filesystem::canonical(path, ec);
  // A failed canonical skips the read and reaches the same throw through ec. The count in got
  // keeps a short file from being judged by the zeros that pad head.
  std::uint8_t head[4] = {};
  std::size_t got = 0;
  if (!ec) ec = platform::ReadStart(platform::FromPath(file), head, sizeof head, got);
  // A file whose first bytes cannot be read may be a program: it is not
  // taken for an old archive.
  if (ec) throw fileio::FileFailure(procName, fileio::kActionRead, name, ec);
  return StartsAsProgram(ByteSpan(head, got));
}

bool StartsAsProgram(ByteSpan head) {
  // The size is tested before the bytes, so a head of two or three bytes can still match the
  // shorter mark below.
  if (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
  return head.size() >= 2 && head[0] == 'M' && head[1] == 'Z';
}

std::string IndexFolderPart(const std::string& indexPath) {
  const std::size_t slash = platform::LastSeparator(indexPath);
  return slash == std::string::npos ? std::string() : indexPath.substr(0, slash + 1);
}

std::size_t BatchFrom(const std::vector<PosEntry>& table, std::size_t first, BatchUse use, std::int64_t maxBytes) {
  std::size_t n = 0;
  std::int64_t bytes = 0;
  while (first + n < table.size() && n < kBatchMembers) {
    const PosEntry& e = table[first + n];
    const std::int64_t more = use == BatchUse::Decoding ? e.DecSize : e.EncSize;
    // The first member is taken whatever its size, so a caller stepping by the result always
    // advances. With maxBytes 10, sizes 6, 4, 1 give 2: the sum may reach the limit but not pass
    // it.
    if (n > 0 && bytes + more > maxBytes) break;
    bytes += more;
    ++n;
  }
  return n;
}

ByteArray ReadWholeFile(const std::string& path, const std::string& procName) {
  return fileio::ReadWholeFile(path, procName);
}

}  // namespace zorvik::files
