// list and test: reading archives without writing anything.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/archive_files.h"
#include "cli/archive_reader.h"
#include "cli/commands.h"

namespace zorvik::cli {
namespace {

// Stored size as a share of the decoded size; "-" for an empty member.
std::string Ratio(std::int64_t stored, std::int64_t decoded) {
  if (decoded == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(decoded));
  return text;
}

int Digits(std::int64_t v) { return static_cast<int>(std::to_string(v).size()); }

void PrintTable(const std::vector<PosEntry>& entries) {
  std::int64_t stored = 0, decoded = 0, maxOffset = 0;
  for (const PosEntry& e : entries) {
    stored += e.EncSize;
    decoded += e.DecSize;
    maxOffset = std::max<std::int64_t>(maxOffset, e.Offset);
  }
  const int wIndex = std::max(5, Digits(static_cast<std::int64_t>(entries.size())));
  const int wOffset = std::max(6, Digits(maxOffset));
  const int wStored = std::max(6, Digits(stored));
  const int wDecoded = std::max(7, Digits(decoded));
  std::printf("%*s  %*s  %*s  %*s  %6s\n", wIndex, "index", wOffset, "offset", wStored, "stored", wDecoded,
              "decoded", "ratio");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PosEntry& e = entries[i];
    std::printf("%*zu  %*" PRId32 "  %*" PRId32 "  %*" PRId32 "  %6s\n", wIndex, i, wOffset, e.Offset, wStored,
                e.EncSize, wDecoded, e.DecSize, Ratio(e.EncSize, e.DecSize).c_str());
  }
  std::printf("%*s  %*s  %*" PRId64 "  %*" PRId64 "  %6s\n", wIndex, "total", wOffset, "", wStored, stored,
              wDecoded, decoded, Ratio(stored, decoded).c_str());
}

void PrintJson(const std::string& archive, const std::vector<PosEntry>& entries) {
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PosEntry& e = entries[i];
    members.push_back({{"index", i}, {"offset", e.Offset}, {"stored_size", e.EncSize}, {"decoded_size", e.DecSize}});
  }
  const nlohmann::ordered_json root = {{"archive", archive}, {"members", std::move(members)}};
  std::fputs((SpacedJson(root) + "\n").c_str(), stdout);
}

}  // namespace

// nlohmann writes every value (a name's quotes, backslashes and control
// characters escaped, bytes that are not UTF-8 replaced by U+FFFD); the
// spacing is the one of the README's example, ", " between items and ": "
// after a key, on one line.
std::string SpacedJson(const nlohmann::ordered_json& value) {
  if (!value.is_structured()) return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const bool object = value.is_object();
  std::string out(1, object ? '{' : '[');
  bool first = true;
  for (const auto& item : value.items()) {
    if (!first) out += ", ";
    first = false;
    if (object) out += SpacedJson(item.key()) + ": ";
    out += SpacedJson(item.value());
  }
  out += object ? '}' : ']';
  return out;
}

int RunList(const ListOptions& options) {
  if (options.stats) return RunListStats(options);
  ArchiveReader reader(options.archive);
  if (options.json) {
    PrintJson(options.archive, reader.entries());
  } else {
    PrintTable(reader.entries());
  }
  return 0;
}

int RunTest(const TestOptions& options) {
  Console console(options.verbosity, false);
  int status = 0;
  for (const std::string& archive : options.archives) {
    try {
      ArchiveReader reader(archive, options.threads);
      console.Phase("testing " + archive, reader.size(), reader.DecodedBytes(0, reader.size()), reader.progress());
      std::uint64_t done = 0;
      for (std::size_t i = 0; i < reader.size();) {
        const std::size_t n = reader.BatchFrom(i, files::BatchUse::Checking);
        reader.Check(i, n);
        done += reader.DecodedBytes(i, n);
        console.Step(i += n, done);
      }
      console.ClearProgress();
      console.Verbose(archive + ": OK (" + std::to_string(reader.size()) +
                      (reader.size() == 1 ? " member)" : " members)"));
    } catch (const CliError& error) {
      console.ClearProgress();
      PrintError(error.line(console.verbose()));
      status = 1;
    }
  }
  return status;
}

}  // namespace zorvik::cli
