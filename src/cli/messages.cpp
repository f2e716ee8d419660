/*
 * Turns a codec Failure into a CliError that explains the fault from the file's own bytes.
 * HeaderError handles an entry table that did not read, MemberError a member that did not decode,
 * and EncodeError a failed build; in each the order of the tests decides which explanation wins.
 * The failure's kind and procedure go along as detail, and MemberError also selects its wording by
 * them. LooksLikeIndexFile and LooksLikeArchive recognize a file given in the wrong place.
 */
#include "cli/messages.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/archive_files.h"
#include "common/platform.h"

namespace zorvik::cli {
namespace {

constexpr std::size_t kTableOffset = 272;
constexpr std::uint64_t kFixedSize = 16 + 256 + 4;  // header, dictionary, the table's end
// Fields are compared unsigned, so one with its top bit set, negative as a signed value, counts as
// above this limit.
constexpr std::uint32_t kInt32Max = 2147483647;

// No control byte but tab and line ends: an index file, or some other text.
bool IsText(ByteSpan bytes) {
  // Bytes from 0x80 up pass, so names in a multibyte code page still count as text. An empty span
  // passes as well; callers that care test for it.
  return std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
    return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
  });
}

// The magic "LS11"; a text that starts with these letters (an index file
// of the archive LS11.nb6, say) is none.
bool StartsWithHeader(ByteSpan bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "LS11", 4) == 0 && !IsText(bytes);
}

// The caller must make sure that four bytes exist at `at`. The bytes 00 00 01 20 give 288. The
// leading bytes are widened before the shift because a promoted int could not hold 0x80 << 24.
std::uint32_t BigEndian32(ByteSpan bytes, std::size_t at) {
  const std::uint8_t* p = bytes.data() + at;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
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
  const std::uint64_t size = bytes.size();
  // The tests run in an order that keeps the reads in bounds: past this one, entry 0's offset
  // field at bytes 280 to 283 is there to read.
  if (size < kSmallestArchive)
    return "truncated: the file ends at " + Grouped(size) + "; an archive has at least " + Grouped(kSmallestArchive);
  // Entry 0's offset F gives the table's size: the entries fill bytes 272 to F - 4.
  const std::uint64_t first = BigEndian32(bytes, kTableOffset + 8);
  if (first > kInt32Max)
    return "broken entry table: entry 0's offset is " + Grouped(first) + ", above " + Grouped(kInt32Max);
  // The first half also keeps the subtraction from wrapping. An offset of 300 leaves 24 bytes, so
  // two entries; 290 leaves 14, which is no whole number of entries.
  if (first <= kFixedSize || (first - kFixedSize) % 12 != 0)
    return "broken entry table: entry 0's offset is " + Grouped(first) +
           ", but it must be 276 plus 12 for each member (288, 300, 312, ...)";
  const std::uint64_t entries = (first - kFixedSize) / 12;
  // With an offset of 300 the entries end at byte 296, so a file of 290 bytes is reported as
  // truncated. Once this passes, the loop below can read every entry.
  if (first - 4 > size)
    return "truncated: the entry table (" + Members(entries) + ") runs to byte " + Grouped(first - 4) +
           ", the file ends at " + Grouped(size);
  static constexpr const char* kFields[] = {"stored size", "decoded size", "offset"};
  // Goes through the table in file order, so the message names the first field that is too large.
  for (std::uint64_t i = 0; i < entries; ++i)
    for (std::size_t f = 0; f < 3; ++f) {
      const std::uint32_t value = BigEndian32(bytes, kTableOffset + 12 * i + 4 * f);
      if (value > kInt32Max)
        return "broken entry table: entry " + Grouped(i) + "'s " + kFields[f] + " is " + Grouped(value) + ", above " +
               Grouped(kInt32Max);
    }
  // Reached when the codec refused the table but none of the tests above accounts for it.
  return "broken entry table";
}

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
                      return lower(a) == lower(b);
                    });
}

}  // namespace

CliError HeaderError(const std::string& path, ByteSpan bytes, const Failure& failure) {
  const std::string detail = Detail(failure);
  // Comes first because running out of memory says nothing about whether the file is sound.
  if (failure.kind() == FailureKind::OutOfMemory) return CliError(path, "out of memory reading the entry table", {}, detail);
  if (LooksLikeIndexFile(path, bytes))
    return CliError(path,
                    "this looks like an index file (text lines); to rebuild an archive from it use `zorvik-cli build`",
                    {}, detail);
  // A file with the magic is described as a broken or truncated archive even when it is very
  // short; the size test below is for files without it.
  if (StartsWithHeader(bytes)) return CliError(path, TableReason(bytes), {}, detail);
  if (bytes.size() < kSmallestArchive)
    return CliError(path,
                    "not an LS11 archive (" + BytesText(bytes.size()) + "; an archive has at least " +
                        Grouped(kSmallestArchive) + ")",
                    {}, detail);
  return CliError(path, "not an LS11 archive (it does not start with the LS11 header)", {}, detail);
}

// `member` must be a valid index into header, since it is used unchecked.
CliError MemberError(const std::string& path, ByteSpan bytes, const ArchiveHeader& header, std::size_t member,
                     const Failure& failure) {
  const std::string detail = Detail(failure);
  const PosEntry& e = header[member];
  const std::string name = MemberPart(member);
  // Added in 64 bits because two fields near 2147483647 would overflow a 32-bit sum.
  const std::uint64_t end = std::uint64_t(e.Offset) + std::uint64_t(e.EncSize);
  // Missing bytes explain the failure whichever procedure raised it, so this precedes the tests by
  // procedure. An empty stream has no bytes to miss, and one that ends exactly at the file's end
  // is whole.
  if (e.EncSize > 0 && end > bytes.size())
    return CliError(path, "truncated: " + name + "'s stream runs to byte " + Grouped(end) + ", the file ends at " +
                              Grouped(bytes.size()),
                    {}, detail);
  // These names must match the ones the codec puts into its failures, or the message falls back to
  // a more general one. Order matters too: Sub_PutDictVal with IndexOutOfRange stands before
  // Sub_PutDictVal with any other kind, and the Overflow test comes after the procedures that have
  // their own wording.
  const std::string& proc = failure.procName();
  std::string reason;
  if (failure.kind() == FailureKind::OutOfMemory) {
    reason = "out of memory for " + name + " (" + BytesText(std::uint64_t(e.DecSize)) + ")";
  } else if (proc == "Fnc_DecodeDictVal") {
    reason = e.EncSize == 0 ? name + " has no stream but should decode to " + BytesText(std::uint64_t(e.DecSize))
                            : name + " is damaged: its stream of " + BytesText(std::uint64_t(e.EncSize)) +
                                  " holds no whole code, but it should decode to " + BytesText(std::uint64_t(e.DecSize));
  } else if (proc == "Sub_PutDictVal" && failure.kind() == FailureKind::IndexOutOfRange) {
    reason = name + " is damaged: a copy reaches back before its first byte";
  } else if (proc == "Fnc_GetWeylVal") {
    reason = name + " is damaged: a code's prefix is longer than 31 bits";
  } else if (proc == "Sub_PutDictVal") {
    reason = name + " is damaged: it decodes to more than " + BytesText(kInt32Max);
  } else if (failure.kind() == FailureKind::Overflow) {
    reason = name + " is damaged: a code's value is above " + Grouped(kInt32Max);
  } else {
    reason = name + " is damaged: its stream does not decode";
  }
  return CliError(path, reason, {}, detail);
}

// Being text is not enough: the file must parse, name a plain archive file and have a first member
// line that is not empty. A name outside the code page means no; other exceptions pass through.
bool LooksLikeIndexFile(const std::string& path, ByteSpan bytes) {
  if (bytes.empty() || !IsText(bytes)) return false;
  files::IndexFile parsed;
  try {
    if (!files::ParseIndexFile(bytes, parsed)) return false;
  } catch (const files::NameNotInCodePageError&) {
    return false;
  }
  if (!files::IsPlainFileName(parsed.archiveName) || parsed.memberLines.empty() || parsed.memberLines[0].empty())
    return false;
  // The extension settles it without touching the disk. Under any other name, the first member's
  // file must exist in the index file's folder.
  if (EndsWithIgnoringCase(path, ".ls11")) return true;
  std::error_code ec;
  // The error_code form returns false for a path that cannot be examined, where the other form
  // would throw.
  return std::filesystem::is_regular_file(platform::ToPath(files::IndexFolderPart(path) + parsed.memberLines[0]), ec);
}

bool LooksLikeArchive(ByteSpan bytes) {
  // The magic is enough, so an archive with a damaged table is still recognized as one.
  if (StartsWithHeader(bytes)) return true;
  try {
    clsLS11 codec;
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
std::string TooLarge(std::uint64_t memberBytes, int level) {
  return "the members add up to " + BytesText(memberBytes) + "; level " + std::to_string(level) +
         " can hold at most " + Grouped(kLargestArchive);
}
}  // namespace

// Takes no Failure, so unlike EncodeError it attaches no codec detail.
CliError MembersTooLarge(const std::string& index, std::uint64_t memberBytes, int level) {
  return CliError(index, TooLarge(memberBytes, level));
}

CliError EncodeError(const std::string& index, const Failure& failure, std::uint64_t memberBytes, int level) {
  if (failure.kind() == FailureKind::Overflow) {
    // Members that are too large in themselves get the same words as MembersTooLarge. Otherwise
    // the inputs fit and it was the encoded archive that passed the limit.
    if (memberBytes > kLargestArchive) return CliError(index, TooLarge(memberBytes, level), {}, Detail(failure));
    std::string reason = "at level " + std::to_string(level) + " the archive would pass " + Grouped(kLargestArchive) +
                         " bytes, the most an archive can hold";
    // At level 9 the advice is left out, as it would name the level already in use.
    if (level < 9) reason += "; a higher level (-l 9) may make it fit";
    return CliError(index, reason, {}, Detail(failure));
  }
  if (failure.kind() == FailureKind::OutOfMemory)
    return CliError(index, "out of memory encoding " + BytesText(memberBytes), {}, Detail(failure));
  return FromFailure(failure, index);
}

}  // namespace zorvik::cli
