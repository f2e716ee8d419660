/*
 * Turns a codec failure, or a file given to the wrong command, into a CliError in the user's
 * terms. The codec says only that something failed, so HeaderError and MemberError go back to the
 * archive's bytes or table entry for the numbers to show, and EncodeError goes by the failure's
 * cause and the members' total size. The tests run from the most telling to the most general, and
 * their order decides which message wins. LooksLikeIndexFile and LooksLikeArchive recognise the
 * two kinds of file given in each other's place.
 */
#include "app/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/archive_files.h"
#include "base/endian.h"
#include "common/platform.h"

namespace zorvik::cli {
namespace {

using ls11::kEntryBytes;
using ls11::kFixedBytes;
using ls11::kMaxField;
using ls11::kTableOffset;

// No control byte but tab and line ends: an index file, or some other text.
bool IsText(ByteSpan bytes) {
  // Stricter than files::ClassifyIndexBytes: a single stray control byte anywhere is enough to
  // fail. Empty input passes, so callers that mind must test for it.
  return std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
    return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
  });
}

// The magic "LS11"; a text that starts with these letters (an index file
// of the archive LS11.nb6, say) is none.
bool StartsWithHeader(ByteSpan bytes) {
  // The size test keeps memcmp inside the bytes. A file of just the four letters is text, so it
  // does not count as an archive.
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "LS11", 4) == 0 && !IsText(bytes);
}

// "codec: index out of range in Sub_SetHeaderPos": the codec's words, for -v.
std::string Detail(const Failure& failure) {
  std::string detail = "codec: " + std::string(NameOf(failure.kind()));
  if (!failure.procName().empty()) detail += " in " + failure.procName();
  return detail;
}

std::string Members(std::uint64_t n) { return Grouped(n) + (n == 1 ? " member" : " members"); }

// What is wrong with the entry table of a file that starts as an archive.
std::string TableReason(ByteSpan bytes) {
  // Repeats the table's checks in order to find the first one that fails. Each check makes the
  // next step possible: the size test comes before entry 0 is read, and the table's end is tested
  // before the other entries are.
  const std::uint64_t size = bytes.size();
  if (size < kSmallestArchive)
    return "truncated: the file ends at " + Grouped(size) + "; an archive has at least " + Grouped(kSmallestArchive);
  // Entry 0's offset F gives the table's size: the entries fill bytes 272 to F - 4.
  const std::uint64_t first = LoadBigEndian32(bytes.data() + kTableOffset + ls11::kOffsetAt);
  if (first > kLargestArchive)
    return "broken entry table: entry 0's offset is " + Grouped(first) + ", above " + Grouped(kLargestArchive);
  // The first half also keeps the unsigned subtraction from wrapping round. An offset equal to
  // kFixedBytes is refused too, as it would mean a table without entries.
  if (first <= kFixedBytes || (first - kFixedBytes) % kEntryBytes != 0)
    return "broken entry table: entry 0's offset is " + Grouped(first) + ", but it must be " + Grouped(kFixedBytes) +
           " plus " + Grouped(kEntryBytes) + " for each member (" + Grouped(ls11::DataStart(1)) + ", " +
           Grouped(ls11::DataStart(2)) + ", " + Grouped(ls11::DataStart(3)) + ", ...)";
  const std::uint64_t entries = (first - kFixedBytes) / kEntryBytes;
  const std::uint64_t tableEnd = first - ls11::kTableEndBytes;
  // Once past this, every entry lies inside the file, so the loop below can load its fields
  // without further tests.
  if (tableEnd > size)
    return "truncated: the entry table (" + Members(entries) + ") runs to byte " + Grouped(tableEnd) +
           ", the file ends at " + Grouped(size);
  static constexpr struct {
    std::size_t at;
    const char* name;
  } kFields[] = {{ls11::kEncSizeAt, "stored size"}, {ls11::kDecSizeAt, "decoded size"}, {ls11::kOffsetAt, "offset"}};
  // Goes through the table in file order and names the first field above the limit.
  for (std::uint64_t i = 0; i < entries; ++i)
    for (const auto& field : kFields) {
      const std::uint32_t value = LoadBigEndian32(bytes.data() + kTableOffset + kEntryBytes * i + field.at);
      if (value > kLargestArchive)
        return "broken entry table: entry " + Grouped(i) + "'s " + field.name + " is " + Grouped(value) + ", above " +
               Grouped(kLargestArchive);
    }
  // No single field is out of range, so the fault cannot be pinned to one number.
  return "broken entry table";
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  // Without this, text.end() minus the tail's length would point before the start of a shorter
  // text.
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      // Folds ASCII letters only ('A' is 65, 65 + 32 = 97 is 'a'), so the result
                      // does not depend on the locale.
                      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
                      return lower(a) == lower(b);
                    });
}

}  // namespace

CliError HeaderError(const std::string& path, ByteSpan bytes, const Failure& failure) {
  const std::string detail = Detail(failure);
  // Tested first because running out of memory says nothing about the file.
  if (failure.kind() == FailureKind::OutOfMemory) return CliError(path, "out of memory reading the entry table", {}, detail);
  if (LooksLikeIndexFile(path, bytes))
    return CliError(path,
                    "this looks like an index file (text lines); to rebuild an archive from it use `zorvik-cli build`",
                    {}, detail);
  // Comes before the size test, so an archive cut short after its header is called truncated and
  // not "not an LS11 archive".
  if (StartsWithHeader(bytes)) return CliError(path, TableReason(bytes), {}, detail);
  if (bytes.size() < kSmallestArchive)
    return CliError(path,
                    "not an LS11 archive (" + BytesText(bytes.size()) + "; an archive has at least " +
                        Grouped(kSmallestArchive) + ")",
                    {}, detail);
  return CliError(path, "not an LS11 archive (it does not start with the LS11 header)", {}, detail);
}

CliError MemberError(const std::string& path, ByteSpan bytes, const ArchiveHeader& header, std::size_t member,
                     const Failure& failure) {
  const std::string detail = Detail(failure);
  // member must be an index within header; the sizes and offset quoted below come from this entry,
  // not from the failed decoding.
  const PosEntry& e = header[member];
  const std::string name = MemberPart(member);
  if (failure.kind() == FailureKind::OutOfMemory)
    return CliError(path, "out of memory for " + name + " (" + BytesText(std::uint64_t(e.DecSize)) + ")", {}, detail);
  const std::string damaged = name + " is damaged: ";
  std::string reason;
  // Only the cause tells these apart; a cause without its own words falls to the default, so
  // reason is never left empty.
  switch (failure.cause()) {
    case FailureCause::StreamPastEnd:
      reason = "truncated: " + name + "'s stream runs to byte " + Grouped(StreamEnd(e)) + ", the file ends at " +
               Grouped(bytes.size());
      break;
    case FailureCause::NoSymbols:
      // The same cause covers an entry with no stream at all and one whose stream is too short for
      // a single code; EncSize tells which.
      reason = e.EncSize == 0 ? name + " has no stream but should decode to " + BytesText(std::uint64_t(e.DecSize))
                              : damaged + "its stream of " + BytesText(std::uint64_t(e.EncSize)) +
                                    " holds no whole code, but it should decode to " +
                                    BytesText(std::uint64_t(e.DecSize));
      break;
    case FailureCause::CopyBeforeStart:
      reason = damaged + "a copy reaches back before its first byte";
      break;
    case FailureCause::PrefixTooLong:
      reason = damaged + "a code's prefix is longer than 31 bits";
      break;
    case FailureCause::LengthTooLarge:
    case FailureCause::OutputCount:
      reason = damaged + "it decodes to more than " + BytesText(kLargestArchive);
      break;
    case FailureCause::ValueTooLarge:
      reason = damaged + "a code's value is above " + Grouped(kLargestArchive);
      break;
    default:
      reason = damaged + "its stream does not decode";
      break;
  }
  return CliError(path, reason, {}, detail);
}

bool LooksLikeIndexFile(const std::string& path, ByteSpan bytes) {
  // The byte test comes before parsing, so binary data never reaches the parser.
  if (bytes.empty() || !IsText(bytes)) return false;
  files::IndexFile parsed;
  try {
    if (!files::ParseIndexFile(bytes, parsed)) return false;
  } catch (const files::NameNotInCodePageError&) {
    // Lines that are not text in their encoding mean "no" here; NotTextInEncoding words that case
    // for a file given as an index.
    return false;
  }
  // memberLines.empty() must be tested before element 0 is read.
  if (!files::IsPlainFileName(parsed.archiveName) || parsed.memberLines.empty() || parsed.memberLines[0].empty())
    return false;
  // The extension settles it even if the member files are gone. Under another name, the first
  // member must exist beside the file, or other text whose first line could be a file name would
  // pass too.
  if (EndsWithIgnoringCase(path, ".ls11")) return true;
  std::error_code ec;
  // With the error_code overload, a path that cannot be queried counts as no file instead of
  // throwing.
  return std::filesystem::is_regular_file(platform::ToPath(files::IndexFolderPart(path) + parsed.memberLines[0]), ec);
}

bool LooksLikeArchive(ByteSpan bytes) {
  // Tested before the table is read, so that an archive with a broken table is still recognised as
  // one.
  if (StartsWithHeader(bytes)) return true;
  try {
    clsLS11 codec;
    // The table itself is dropped; what counts is whether reading it throws a Failure. This admits
    // a file that reads as an archive without starting with the magic.
    codec.ReadHeader(bytes);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

CliError ArchiveGivenAsIndex(const std::string& path) {
  return CliError(path, "an archive, not an index file; to extract it use `zorvik-cli extract`");
}

namespace {
// Shared by MembersTooLarge, which needs no failure, and EncodeError, which adds the codec's
// detail, so both give the same words.
std::string TooLarge(std::uint64_t memberBytes, int level) {
  return "the members add up to " + BytesText(memberBytes) + "; level " + std::to_string(level) +
         " can hold at most " + Grouped(kLargestArchive);
}
}  // namespace

CliError MembersTooLarge(const std::string& index, std::uint64_t memberBytes, int level) {
  return CliError(index, TooLarge(memberBytes, level));
}

CliError EncodeError(const std::string& index, const Failure& failure, std::uint64_t memberBytes, int level,
                     const std::string& base, const std::string& instead) {
  // Needs a base, since the message blames that archive's dictionary. The member must not be
  // negative, as the cast to size_t below would make it a huge number.
  if (failure.cause() == FailureCause::NoSymbolForByte && failure.member() >= 0 && !base.empty()) {
    char byte[8];
    // The mask keeps the number to two hex digits: 65 gives "0x41", 4 characters and the
    // terminator, which fits in 8.
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(failure.byteValue()) & 0xFF);
    std::string reason = MemberPart(static_cast<std::size_t>(failure.member())) + " holds the byte " + byte +
                         ", which the dictionary of " + base + " lacks (it holds some bytes twice)";
    if (!instead.empty()) reason += "; " + instead;
    return CliError(index, reason, {}, Detail(failure));
  }
  if (failure.cause() == FailureCause::TooLarge) {
    // Two different limits: members that already add up to more than kLargestArchive are reported
    // by their sum. Otherwise it is the encoded archive that grew too large, and only then is a
    // higher level suggested.
    if (memberBytes > kLargestArchive) return CliError(index, TooLarge(memberBytes, level), {}, Detail(failure));
    std::string reason = "at level " + std::to_string(level) + " the archive would pass " + Grouped(kLargestArchive) +
                         " bytes, the most an archive can hold";
    // Level 9 is what the hint recommends, so a run already at 9 gets no hint.
    if (level < 9) reason += "; a higher level (-l 9) may make it fit";
    return CliError(index, reason, {}, Detail(failure));
  }
  if (failure.kind() == FailureKind::OutOfMemory)
    return CliError(index, "out of memory encoding " + BytesText(memberBytes), {}, Detail(failure));
  // Whatever has no words of its own above, including a missing symbol without a base, gets the
  // general conversion.
  return FromFailure(failure, index);
}

}  // namespace zorvik::cli
