// list and test: reading archives without writing anything.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/archive_files.h"
#include "app/archive_notes.h"
#include "app/archive_reader.h"
#include "cli/commands.h"
#include "app/failure_line.h"
#include "cli/json_text.h"

namespace zorvik::cli {
namespace {

// Stored size as a share of the decoded size; "-" for an empty member.
std::string Ratio(std::int64_t stored, std::int64_t decoded) {
  // Ends here on an empty member, so the division below never has zero as its divisor.
  if (decoded == 0) return "-";
  char text[32];
  // 50 stored bytes for 200 decoded give "25.0%"; a member stored larger than it decodes shows
  // more than 100%.
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(decoded));
  return text;
}

// The column width a number needs; a minus sign counts too, since it is part of the text that
// to_string makes.
int Digits(std::int64_t v) { return static_cast<int>(std::to_string(v).size()); }

// A row whose stream runs past the end of the file ends in "truncated".
void PrintTable(const std::vector<PosEntry>& entries, const std::vector<bool>& cut) {
  // The fields of an entry are 32 bits wide, so the sums are kept in 64 bits, where adding up many
  // members does not overflow.
  std::int64_t stored = 0, decoded = 0, maxOffset = 0;
  for (const PosEntry& e : entries) {
    stored += e.EncSize;
    decoded += e.DecSize;
    maxOffset = std::max<std::int64_t>(maxOffset, e.Offset);
  }
  // Each width starts at the length of its heading and grows with the widest number. The stored
  // and decoded columns are sized by their totals, as the last row prints those in the same
  // columns: a stored total of 1234567 makes that column 7 wide.
  const int wIndex = std::max(5, Digits(static_cast<std::int64_t>(entries.size())));
  const int wOffset = std::max(6, Digits(maxOffset));
  const int wStored = std::max(6, Digits(stored));
  const int wDecoded = std::max(7, Digits(decoded));
  std::printf("%*s  %*s  %*s  %*s  %6s\n", wIndex, "index", wOffset, "offset", wStored, "stored", wDecoded,
              "decoded", "ratio");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PosEntry& e = entries[i];
    // Each * takes its width from the argument before the value. cut runs parallel to entries, so
    // it needs an element for every row.
    std::printf("%*zu  %*" PRId32 "  %*" PRId32 "  %*" PRId32 "  %6s%s\n", wIndex, i, wOffset, e.Offset, wStored,
                e.EncSize, wDecoded, e.DecSize, Ratio(e.EncSize, e.DecSize).c_str(), cut[i] ? "  truncated" : "");
  }
  // Offsets have no meaningful sum, so an empty string padded to the column's width keeps the
  // totals under their headings.
  std::printf("%*s  %*s  %*" PRId64 "  %*" PRId64 "  %6s\n", wIndex, "total", wOffset, "", wStored, stored,
              wDecoded, decoded, Ratio(stored, decoded).c_str());
}

// ordered_json keeps keys in the order they are inserted, so the output has the order written
// here. An archive without members still gets a "members" key, with an empty array.
void PrintJson(const std::string& archive, const std::vector<PosEntry>& entries, const std::vector<bool>& cut) {
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PosEntry& e = entries[i];
    members.push_back({{"index", i}, {"offset", e.Offset}, {"stored_size", e.EncSize}, {"decoded_size", e.DecSize},
                       {"truncated", static_cast<bool>(cut[i])}});
  }
  const nlohmann::ordered_json root = {{"archive", archive}, {"members", std::move(members)}};
  std::fputs((SpacedJson(root) + "\n").c_str(), stdout);
}

}  // namespace

int RunList(const ListOptions& options) {
  // The statistics are a separate path with an exit status of its own; nothing below runs for
  // them.
  if (options.stats) return RunListStats(options);
  ArchiveReader reader(options.archive);
  // The table is printed whole; the rows whose streams the file does not
  // hold are marked, and said on standard error.
  std::vector<bool> cut(reader.size());
  std::size_t cuts = 0, first = 0;
  std::uint64_t furthest = 0;
  for (std::size_t i = 0; i < reader.size(); ++i) {
    const PosEntry& e = reader.entries()[i];
    if (!RunsPastTheEnd(e, reader.fileSize())) continue;
    // Only the first cut member's index is kept, because the message names a member only when it
    // is the single one.
    if (cuts++ == 0) first = i;
    cut[i] = true;
    // Both parts are widened before they are added, as the end of a stream can exceed what 32 bits
    // hold.
    furthest = std::max(furthest, std::uint64_t(e.Offset) + std::uint64_t(e.EncSize));
  }
  if (options.json) {
    PrintJson(options.archive, reader.entries(), cut);
  } else {
    PrintTable(reader.entries(), cut);
  }
  // A cut archive is still listed in full above, but the command then ends with status 1, so a
  // script can tell. With one stream of 200 bytes at offset 900 in a file of 1000, the message
  // says that it runs to byte 1100.
  if (cuts == 0) return 0;
  const std::string ends = ", the file ends at " + Grouped(reader.fileSize());
  PrintError(CliError(options.archive, cuts == 1 ? "truncated: " + MemberPart(first) + "'s stream runs to byte " +
                                                       Grouped(furthest) + ends
                                                 : "truncated: the streams of " + Grouped(cuts) +
                                                       " members run past the end (the furthest to byte " +
                                                       Grouped(furthest) + ")" + ends)
                 .line());
  return 1;
}

int RunTest(const TestOptions& options) {
  Console console(options.verbosity, false, options.progress);
  int status = 0;
  for (const std::string& archive : options.archives) {
    // The try is inside the loop, so an archive that fails is reported and the next one is still
    // tested.
    try {
      ArchiveReader reader(archive, options.threads);
      console.Phase({"testing", archive}, reader.size(), reader.DecodedBytes(0, reader.size()), reader.progress());
      std::uint64_t done = 0;
      for (std::size_t i = 0; i < reader.size();) {
        const std::size_t n = reader.BatchFrom(i, files::BatchUse::Checking);
        reader.Check(i, n);
        // Counted before i moves on in the Step call below, which passes the number of members
        // finished, this batch included.
        done += reader.DecodedBytes(i, n);
        console.Step(i += n, done);
      }
      console.ClearProgress();
      console.Verbose(archive + ": OK (" + std::to_string(reader.size()) +
                      (reader.size() == 1 ? " member)" : " members)"));
    } catch (...) {
      // The progress display is cleared before the error line, as it is before the line of an
      // archive that passes.
      console.ClearProgress();
      PrintError(CurrentFailureLine(console.verbose()));
      status = 1;
    }
  }
  // One failure makes the status 1 for the whole run; later archives that pass do not reset it.
  return status;
}

}  // namespace zorvik::cli
