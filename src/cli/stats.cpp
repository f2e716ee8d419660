// list --stats: what an archive's streams hold, token by token; and the
// limits that build and replace code their copies within (--within, --base,
// --max-distance, --max-length).

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/archive_reader.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {

// Returns one entry per member, in member order, working through the archive in batches that the
// reader sizes. With checked false, every batch goes through reader.Check before it is walked,
// since clsLS11::StreamStatsLS11 raises nothing for a stream that lies outside the file; checked
// true is for a caller that has already done so.
std::vector<StreamStats> ReadStreamStats(Console& console, ArchiveReader& reader, unsigned threads, bool checked) {
  clsLS11 walker;
  walker.SetThreadCount(threads);
  std::vector<StreamStats> stats;
  stats.reserve(reader.size());
  console.Phase("reading the streams of " + reader.path(), reader.size(), reader.DecodedBytes(0, reader.size()),
                reader.progress());
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < reader.size();) {
    const std::size_t n = reader.BatchFrom(i, files::BatchUse::Checking);
    if (!checked) reader.Check(i, n);
    const std::vector<StreamStats> batch = reader.Stats(walker, i, n);
    stats.insert(stats.end(), batch.begin(), batch.end());
    // Must come before the step below, which moves i on to the next batch.
    done += reader.DecodedBytes(i, n);
    console.Step(i += n, done);
  }
  console.ClearProgress();
  return stats;
}

namespace {

StreamStats Total(const std::vector<StreamStats>& stats) {
  StreamStats total;
  for (const StreamStats& s : stats) total.Add(s);
  return total;
}

// A share of the decoded bytes, or null for an empty member; four places.
nlohmann::ordered_json Share(double part, std::uint64_t decoded) {
  // The test avoids a division by zero. Otherwise 1 of 3 bytes gives 0.3333.
  if (decoded == 0) return nullptr;
  return std::round(part / static_cast<double>(decoded) * 1e4) / 1e4;
}

// One set of fields serves both the members and the total. Bits per byte go through Share too, for
// its rounding and its null: 300 stored bytes for 800 decoded ones give 2400 / 800 = 3.0.
nlohmann::ordered_json StatsJson(const StreamStats& s) {
  return {{"stored_size", s.storedBytes},
          {"decoded_size", s.decodedBytes},
          {"literals", s.literals},
          {"copies", s.copies},
          {"no_op_tokens", s.noOps},
          {"copied_bytes", s.copiedBytes},
          {"copied_share", Share(static_cast<double>(s.copiedBytes), s.decodedBytes)},
          {"longest_distance", s.longestDistance},
          {"longest_copy_length", s.longestCopy},
          {"largest_value", s.largestValue},
          {"longest_code_bits", s.longestCode},
          {"largest_copy_value", s.largestCopyValue},
          {"longest_copy_code_bits", s.longestCopyCode},
          {"bits_per_byte", Share(8.0 * static_cast<double>(s.storedBytes), s.decodedBytes)}};
}

// One decimal, so 1 of 3 shows as 33.3%; a whole of 0 shows as a dash instead of being divided by.
std::string Percent(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

std::string BitsPerByte(const StreamStats& s) {
  if (s.decodedBytes == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 8.0 * static_cast<double>(s.storedBytes) / static_cast<double>(s.decodedBytes));
  return text;
}

// Lays the table out in two steps: column widths first, from the titles and the total row's
// figures, then the title line, a row per member and the total. The title line and the rows repeat
// the same widths in the same order, so a new column has to be added to both formats.
void PrintStatsTable(const std::vector<StreamStats>& stats, const StreamStats& total) {
  // The wider of the title and the largest number: a total of 12345 literals has 5 digits, but the
  // title has 8 letters, so the column is 8 wide.
  auto width = [](const char* title, std::uint64_t largest) {
    return std::max(static_cast<int>(std::string(title).size()), static_cast<int>(std::to_string(largest).size()));
  };
  // The title's 5 letters also make room for the word "total" in the last row.
  const int wIndex = width("index", stats.size());
  const int wLit = width("literals", total.literals), wCopies = width("copies", total.copies);
  const int wNoOps = width("no-ops", total.noOps), wDist = width("distance", total.longestDistance);
  const int wLen = width("length", total.longestCopy), wValue = width("value", total.largestValue);
  auto row = [&](const std::string& index, const StreamStats& s) {
    std::printf("%*s  %*" PRIu64 "  %*" PRIu64 "  %*" PRIu64 "  %6s  %*" PRIu32 "  %*" PRIu32 "  %*" PRIu32
                "  %4" PRIu32 "  %9s\n",
                wIndex, index.c_str(), wLit, s.literals, wCopies, s.copies, wNoOps, s.noOps,
                Percent(s.copiedBytes, s.decodedBytes).c_str(), wDist, s.longestDistance, wLen, s.longestCopy,
                wValue, s.largestValue, s.longestCode, BitsPerByte(s).c_str());
  };
  std::printf("%*s  %*s  %*s  %*s  %6s  %*s  %*s  %*s  %4s  %9s\n", wIndex, "index", wLit, "literals", wCopies,
              "copies", wNoOps, "no-ops", "copied", wDist, "distance", wLen, "length", wValue, "value", "code",
              "bits/byte");
  for (std::size_t i = 0; i < stats.size(); ++i) row(std::to_string(i), stats[i]);
  row("total", total);
}

// A limit at or above kNone stands for no limit and is shown as a word rather than as a huge
// number.
std::string Limit(std::uint64_t value) {
  return value >= StreamLimits::kNone ? std::string("any") : Grouped(value);
}

}  // namespace

int RunListStats(const ListOptions& options) {
  Console console(Verbosity::Normal, false);
  ArchiveReader reader(options.archive, options.threads);
  // All streams are read before the first line is printed, so a failure on the way leaves standard
  // output without half a table or a broken JSON text.
  const std::vector<StreamStats> stats = ReadStreamStats(console, reader, options.threads, false);
  const StreamStats total = Total(stats);
  if (!options.json) {
    PrintStatsTable(stats, total);
    return 0;
  }
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < stats.size(); ++i) {
    // The index goes in first and the ordered object keeps that order, so it leads the fields that
    // update appends.
    nlohmann::ordered_json member = {{"index", i}};
    member.update(StatsJson(stats[i]));
    members.push_back(std::move(member));
  }
  nlohmann::ordered_json totals = {{"members", stats.size()}};
  totals.update(StatsJson(total));
  const nlohmann::ordered_json root = {{"archive", options.archive}, {"members", std::move(members)},
                                       {"total", std::move(totals)}};
  std::fputs((SpacedJson(root) + "\n").c_str(), stdout);
  return 0;
}

// Tells a caller whether ChooseLimits, given a base, would take its limits from that base's
// statistics. It repeats the conditions tested there, so the two must change together.
bool LimitsWalkBase(const LimitOptions& options, int level) { return level != 0 && !options.within && !options.noWithin; }

// Starts from what the copies of an archive show, either the one named by --within or the base,
// and then narrows that by the explicit maximums. Without an archive the start is the default
// limits.
StreamLimits ChooseLimits(Console& console, const LimitOptions& options, ArchiveReader* base, unsigned threads,
                          int level, const std::vector<StreamStats>* baseStats) {
  if (level == 0) return {};  // literals only: within any limits
  StreamLimits limits;
  std::string from;
  // --within is looked at first, so it wins over the base and also over a request not to use the
  // base's limits.
  if (options.within || (base != nullptr && !options.noWithin)) {
    std::vector<StreamStats> stats;
    if (options.within) {
      ArchiveReader original(*options.within, threads);
      stats = ReadStreamStats(console, original, threads, false);
      from = original.path();
    } else {
      // Statistics that the caller already has save a second walk. Otherwise the base is read as
      // already checked, which RunReplace, for one, has done by the time it calls.
      stats = baseStats != nullptr ? *baseStats : ReadStreamStats(console, *base, threads, true);
      from = base->path();
    }
    const StreamStats total = Total(stats);
    limits = StreamLimits::Within(total);
    // An archive without copies leaves nothing for a maximum distance or length to narrow, so both
    // are passed over here.
    if (total.copies == 0) {
      console.Verbose(from + " holds no copies: level " + std::to_string(level) + " writes literals only");
      return limits;
    }
  }
  std::string by = from;
  if (options.maxDistance) {
    // Tighter merges the option into what the archive gave, so the option cannot widen the
    // archive's limits.
    limits = limits.Tighter(StreamLimits{*options.maxDistance});
    by += std::string(by.empty() ? "" : " and ") + "--max-distance";
  }
  if (options.maxLength) {
    // kNone fills the distance, the first field, so that this option bears on the length alone.
    limits = limits.Tighter(StreamLimits{StreamLimits::kNone, *options.maxLength});
    by += std::string(by.empty() ? "" : " and ") + "--max-length";
  }
  // Neither an archive nor an option set a limit, so there is nothing to report.
  if (by.empty()) return limits;
  console.Verbose("copies within " + by + ": distance at most " + Limit(limits.CopyDistance()) +
                  ", length at most " + Limit(limits.CopyLength()) + ", values at most " + Limit(limits.maxValue) +
                  ", codes of at most " + Limit(limits.maxCodeBits) + " bits");
  return limits;
}

}  // namespace zorvik::cli
