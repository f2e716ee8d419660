#include "app/index_messages.h"

#include <optional>

#include "app/index_text.h"
#include "common/platform.h"

namespace zorvik::cli {
namespace {

std::string LinePart(std::size_t k) { return "line " + std::to_string(k + 1); }

constexpr char kMarkUtf8[] = "save it as UTF-8 with a byte order mark (Notepad's \"UTF-8 with BOM\")";

// The encoding a line without a byte order mark is read in.
std::string CodePageWords() {
  // An empty name means the system has no code page for index files; MemberLineHint makes the same
  // test.
  const std::string page = platform::IndexCodePageName();
  if (page.empty()) return "the file system's own bytes, UTF-8 here";
  return "code page " + page + ", the system's";
}

}  // namespace

void CheckIndexBytes(const std::string& index, ByteSpan bytes) {
  switch (files::ClassifyIndexBytes(bytes)) {
    case files::IndexBytesKind::Utf16:
      throw CliError(index, "is UTF-16 text (Notepad's \"Unicode\"), which an index file is not; "
                            "save it as UTF-8 or ANSI");
    case files::IndexBytesKind::Binary:
      throw CliError(index, "not an index file: binary");
    case files::IndexBytesKind::Text:
      break;
  }
  // Runs after the kind check because UTF-16 text is full of zero bytes: tested first, it would be
  // blamed on a NUL byte in some line.
  if (const std::optional<std::size_t> k = files::LineWithNul(files::SplitIndexLines(bytes)))
    throw CliError(index, "holds a NUL byte, which no file name can", LinePart(*k));
}

CliError NotTextInEncoding(const std::string& index, ByteSpan bytes) {
  const files::RawIndexLines raw = files::SplitIndexLines(bytes);
  // Converts line by line to find the first that fails. If all convert, k ends at the line count
  // and the error names no line.
  std::size_t k = 0;
  while (k < raw.lines.size() && platform::FromIndexText(raw.lines[k], raw.encoding)) ++k;
  const std::string part = k < raw.lines.size() ? LinePart(k) : std::string();
  if (raw.encoding == platform::IndexEncoding::Utf8)
    return CliError(index, "is not UTF-8, though the file starts with a UTF-8 byte order mark", part);
  std::string reason = "is not text in " + CodePageWords() + ", which an index file without a byte order mark is read in";
  // The bounds test must come first, as k may be one past the last line. The advice to add a mark
  // is given only if the failing line really is UTF-8.
  if (k < raw.lines.size() && files::IsUtf8(raw.lines[k])) reason += std::string("; but it is UTF-8: ") + kMarkUtf8;
  return CliError(index, reason, part);
}

std::string EmptyMemberReason(const files::IndexFile& parsed, std::size_t member) {
  // memberLines leaves out the archive's line: with 3 member lines, member 2 is the last.
  if (member + 1 == parsed.memberLines.size()) return "empty member name; an empty last line: remove it";
  return "empty member name";
}

std::string MemberLineHint(const std::string& index, std::size_t member) {
  ByteArray bytes;
  try {
    bytes = files::ReadWholeFile(index, "Fnc_ReadDecodeData");
  } catch (const Failure&) {
    // A hint is optional, so a failed second read adds nothing to the caller's reason.
    return {};
  }
  const files::RawIndexLines raw = files::SplitIndexLines(bytes);
  if (member + 1 >= raw.lines.size()) return {};
  const std::string& line = raw.lines[member + 1];
  // Tested before the encoding, since the ASCII test below would return without a hint for a plain
  // name with a blank at its end.
  if (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    return line.back() == ' ' ? "; the line ends in a space" : "; the line ends in a tab";
  // ASCII is also valid UTF-8; without this return the last test would blame the encoding for any
  // missing ASCII name.
  if (files::IsAscii(line)) return {};
  if (raw.encoding == platform::IndexEncoding::Utf8) return {};
  if (platform::IndexCodePageName().empty()) {
    // Names are the file system's bytes: one in another encoding names
    // another file.
    if (!files::IsUtf8(line))
      return std::string("; the line was read as UTF-8, as this system's names are, but is not UTF-8: an index "
                         "file from Windows is in its code page, such as Shift JIS; ") +
             kMarkUtf8;
    return {};
  }
  if (files::IsUtf8(line))
    return "; the line was read in " + CodePageWords() + ", but it is UTF-8: " + kMarkUtf8;
  return {};
}

}  // namespace zorvik::cli
