/*
 * Turns the member selectors of a command line into checked indexes. A selector is first read as a
 * single member, by number or by extraction name, and only then, where ranges are allowed, split
 * at a dash. What cannot be read comes back from the helpers as an empty optional, which the two
 * selecting functions turn into a UsageFailure. Numbers are compared with the member count before
 * they become indexes, so callers can use the results on an archive of that count without checking
 * again.
 */
#include "cli/members.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "cli/commands.h"

namespace zorvik::cli {
namespace {

// No count is larger than this value, so the ordinary range checks reject it without a case of
// their own.
constexpr std::uint64_t kNoMember = std::numeric_limits<std::uint64_t>::max();

// Empty text is refused, and so is a sign or a space. from_chars alone would stop at the first
// other character and accept "12abc" as 12.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits only; a number too large for 64 bits names no member of
// any archive, which kNoMember stands for.
std::optional<std::uint64_t> Number(const std::string& text) {
  if (!AllDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return kNoMember;
  return value;
}

// "DATA.003" when the archive's names start with "DATA": the number in it,
// written as the extraction writes it (three digits at least, no more
// leading zeros than that).
std::optional<std::uint64_t> NameNumber(const std::string& text, const files::ExtractionLayout& layout) {
  const std::string prefix = layout.baseName + ".";
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string digits = text.substr(prefix.size());
  const std::optional<std::uint64_t> number = Number(digits);
  if (!number) return std::nullopt;
  // Passed on rather than dropped, so that the user is told the member is out of range, not that
  // the name is unreadable.
  if (*number == kNoMember) return kNoMember;
  // memberName takes a 32-bit number, so the limit is checked before the cast. Writing the name
  // again and comparing it refuses other spellings: "DATA.3" gives 3, whose name is "DATA.003",
  // and so does not match.
  if (*number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) &&
      layout.memberName(static_cast<std::int32_t>(*number)) == text)
    return number;
  return std::nullopt;
}

std::string Forms(const files::ExtractionLayout& layout) {
  return "a number as 'list' prints it, a range such as 3-7, or a name such as " + layout.memberName(3);
}

std::string Count(std::size_t count) {
  return count == 1 ? std::string("1 member: 0") : std::to_string(count) + " members: 0 to " + std::to_string(count - 1);
}

std::size_t InArchive(std::uint64_t number, const std::string& selector, std::size_t count) {
  // Passing this check also makes the cast below lossless, since count is itself a size_t.
  if (number >= count)
    throw UsageFailure("member " + selector + " is out of range (the archive has " + Count(count) + ")");
  return static_cast<std::size_t>(number);
}

// Empty for a range such as "3-7", which SelectMembers then takes apart itself.
std::optional<std::uint64_t> Single(const std::string& selector, const files::ExtractionLayout& layout) {
  if (std::optional<std::uint64_t> n = Number(selector)) return n;
  return NameNumber(selector, layout);
}

}  // namespace

files::ExtractionLayout NamesOf(const std::string& archivePath) {
  return files::ExtractionLayout::ForBase(files::DecodeOutputBase(archivePath).value_or(archivePath), archivePath);
}

std::size_t SelectOneMember(const std::string& selector, const files::ExtractionLayout& layout, std::size_t count) {
  const std::optional<std::uint64_t> number = Single(selector, layout);
  if (!number)
    throw UsageFailure("'" + selector + "' names no member (a number as 'list' prints it, or a name such as " +
                       layout.memberName(3) + ")");
  return InArchive(*number, selector, count);
}

std::vector<MemberRange> SelectMembers(const std::vector<std::string>& selectors,
                                       const files::ExtractionLayout& layout, std::size_t count) {
  std::vector<MemberRange> chosen;
  for (const std::string& selector : selectors) {
    // Tried before the dash is looked for, because a base name may contain one: "DISK-2.003" is a
    // member's name, not a range.
    if (const std::optional<std::uint64_t> number = Single(selector, layout)) {
      const std::size_t i = InArchive(*number, selector, count);
      chosen.push_back({i, i});
      continue;
    }
    // Splits at the first dash. "-3" and "3-" leave one side empty, and "3-7-9" leaves "7-9" on
    // the right; Number refuses each of these.
    const std::size_t dash = selector.find('-');
    const std::optional<std::uint64_t> first =
        dash == std::string::npos ? std::nullopt : Number(selector.substr(0, dash));
    const std::optional<std::uint64_t> last =
        dash == std::string::npos ? std::nullopt : Number(selector.substr(dash + 1));
    if (!first || !last) throw UsageFailure("'" + selector + "' names no member (" + Forms(layout) + ")");
    if (*first > *last) throw UsageFailure("the range " + selector + " runs backwards");
    // The first number is not above the last, so this one check covers both ends and both casts
    // below.
    if (*last >= count)
      throw UsageFailure("the range " + selector + " runs past the last member (the archive has " + Count(count) + ")");
    chosen.push_back({static_cast<std::size_t>(*first), static_cast<std::size_t>(*last)});
  }
  // Table order, each member once: overlapping and touching runs join.
  std::sort(chosen.begin(), chosen.end(),
            [](const MemberRange& a, const MemberRange& b) { return a.first < b.first; });
  std::vector<MemberRange> runs;
  for (const MemberRange& r : chosen) {
    // Sorted by first member, a run can only join the latest one. The + 1 joins neighbours: 8, 3-7
    // and 5 become the single run 3-8.
    if (!runs.empty() && r.first <= runs.back().last + 1) {
      // The larger end is kept, as a run inside the previous one, such as 5 in 3-7, would
      // otherwise shorten it.
      runs.back().last = std::max(runs.back().last, r.last);
    } else {
      runs.push_back(r);
    }
  }
  return runs;
}

}  // namespace zorvik::cli
