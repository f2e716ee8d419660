// diff: two archives compared member by member by their decoded bytes, or an
// archive against the member files an index file lists. Exit status as cmp
// has it: 0 the same, 1 different, 2 trouble.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/archive_notes.h"
#include "app/archive_reader.h"
#include "app/diff_compare.h"
#include "app/diff_report.h"
#include "app/index_input.h"
#include "app/messages.h"
#include "app/text_escape.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/members.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {
namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

// One side of the comparison: an archive, or the member files of an index file.
struct Side {
  std::string path;
  std::optional<ArchiveReader> archive;
  IndexedMembers members;  // an index file's member files and their lines
  ComparedSide compared;  // what the comparison of one member reads

  std::size_t size() const { return compared.size(); }
  std::int64_t decodedSize(std::size_t i) const { return compared.decodedSize(i); }
  ByteSpan dictionary() const { return archive->bytes().subspan(16, 256); }
  // Member i's name: the one its extraction gives it, or its index file's line.
  std::string name(std::size_t i) const {
    if (!archive) return members.lines[i];
    return NamesOf(path).memberName(static_cast<std::int32_t>(i));
  }
};

void Open(Side& side, const std::string& path, unsigned threads, bool allowIndex) {
  side.path = path;
  if (allowIndex && IsIndexFileName(path)) {
    side.members = ReadIndexedMembers(path);
  } else {
    if (IsIndexFileName(path)) throw CliError(path, "is an index file; A must be an archive (B may be an index file)");
    side.archive.emplace(path, threads);
  }
  side.compared.path = path;
  if (side.archive) {
    const ArchiveReader& reader = *side.archive;
    side.compared.header = &reader.header();
    side.compared.bytes = [&reader] { return reader.bytes(); };
    side.compared.stream = [&reader](std::size_t i) { return reader.stream(i); };
  } else {
    side.compared.files = &side.members.files;
  }
}

using Change = PositionChange;
using Outcome = PositionOutcome;

// Every member compared on up to `threads` threads; past the first member
// that is broken, the rest are left alone.
std::vector<Outcome> CompareAll(const Side& a, const Side& b, bool sameDictionary, unsigned threads) {
  const std::size_t count = std::max(a.size(), b.size());
  std::vector<Outcome> outcomes(count);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstTrouble{count};
  auto work = [&] {
    clsLS11 codec;
    codec.SetThreadCount(1);
    PositionComparer comparer(a.compared, b.compared, sameDictionary, codec);
    for (std::size_t i = next++; i < count; i = next++) {
      if (i > firstTrouble.load()) continue;
      outcomes[i] = comparer.Compare(i);
      if (!outcomes[i].trouble.empty()) {
        std::size_t seen = firstTrouble.load();
        while (i < seen && !firstTrouble.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1)));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return outcomes;
}

// Every member's key, decoded on up to `threads` threads; the members have
// all been read once already.
std::vector<ContentKey> KeysOf(const Side& side, unsigned threads) {
  std::vector<ContentKey> keys(side.size());
  if (!side.archive) {
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = KeyOf(side.members.files[i].Data);
    return keys;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    clsLS11 codec;
    codec.SetThreadCount(1);
    ByteArray bytes;
    for (std::size_t i = next++; i < keys.size() && !failed; i = next++) {
      try {
        codec.DecodeMember(side.archive->bytes(), side.archive->header(), i, bytes);
        keys[i] = KeyOf(bytes);
      } catch (...) {
        failed = true;
      }
    }
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(keys.size(), 1)));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (failed) throw CliError(side.path, std::string(NameOf(FailureKind::OutOfMemory)));
  return keys;
}

// The changes, the members lined up by their bytes where they moved.
std::vector<MemberChange> Changes(const Side& a, const Side& b, const std::vector<Outcome>& outcomes,
                                  unsigned threads) {
  std::vector<Change> byPosition(outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) byPosition[i] = outcomes[i].change;
  return DiffChanges(byPosition, a.size(), b.size(),
                     [&](int side) { return KeysOf(side == 0 ? a : b, threads); });
}

DiffSide Named(const Side& side) {
  return {[&side](std::size_t i) { return side.name(i); }, [&side](std::size_t i) { return side.decodedSize(i); }};
}

int Report(const DiffOptions& options, const Side& a, const Side& b, const std::vector<MemberChange>& changes,
           std::optional<bool> dictionariesDiffer) {
  const bool different = dictionariesDiffer.value_or(false) || !changes.empty();
  DiffReport report = ReportChanges(Named(a), Named(b), changes);
  std::string lines = std::move(report.lines);
  if (dictionariesDiffer.value_or(false)) lines += "dictionaries differ\n";
  // Bytes that no member owns are no member's change: named with -v.
  if (options.verbosity == Verbosity::Verbose)
    for (const Side* side : {&a, &b})
      if (side->archive)
        if (const std::uint64_t after = BytesAfterTheStreams(side->archive->bytes(), side->archive->header()))
          lines += Printable(side->path) + ": " + BytesText(after) + " after the last stream\n";
  if (options.json)
    lines = SpacedJson(DiffJson(options.a, options.b, dictionariesDiffer, std::move(report.members))) + "\n";
  if (options.verbosity != Verbosity::Quiet) std::fputs(lines.c_str(), stdout);
  return different ? kDifferent : kSame;
}

}  // namespace

// A failure that ends the run is trouble, status 2: the command table gives
// diff that failure status.
int RunDiff(const DiffOptions& options) {
  Side a, b;
  Open(a, options.a, options.threads, false);
  Open(b, options.b, options.threads, true);
  std::optional<bool> dictionariesDiffer;
  if (b.archive) {
    const ByteSpan da = a.dictionary(), db = b.dictionary();
    dictionariesDiffer = !std::equal(da.begin(), da.end(), db.begin(), db.end());
  }
  const std::vector<Outcome> outcomes = CompareAll(a, b, !dictionariesDiffer.value_or(true), options.threads);
  for (const Outcome& outcome : outcomes) {
    if (!outcome.trouble.empty()) {
      PrintError(outcome.trouble);
      return kTrouble;
    }
  }
  return Report(options, a, b, Changes(a, b, outcomes, options.threads), dictionariesDiffer);
}

}  // namespace zorvik::cli
