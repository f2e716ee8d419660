// diff: two archives compared member by member by their decoded bytes, or an
// archive against the member files an index file lists. Exit status as cmp
// has it: 0 the same, 1 different, 2 trouble.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/archive_reader.h"
#include "cli/commands.h"
#include "cli/index_input.h"
#include "cli/json_text.h"
#include "cli/messages.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {
namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

// An index file names itself by its type; anything else is read as an archive.
bool IsIndexFile(const std::string& path) {
  const std::string ext = ".ls11";
  if (path.size() < ext.size()) return false;
  return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

// One side of the comparison: an archive, or the member files of an index file.
struct Side {
  std::string path;
  std::optional<ArchiveReader> archive;
  MemberList files;

  std::size_t size() const { return archive ? archive->size() : files.size(); }
  std::int64_t decodedSize(std::size_t i) const {
    return archive ? archive->entries()[i].DecSize : static_cast<std::int64_t>(files[i].Data.size());
  }
  ByteSpan dictionary() const { return archive->bytes().subspan(16, 256); }
};

void Open(Side& side, const std::string& path, unsigned threads, bool allowIndex) {
  side.path = path;
  if (allowIndex && IsIndexFile(path)) {
    const files::IndexFile parsed = ReadIndex(path, false);
    Console quiet(Verbosity::Quiet, false);
    side.files = ReadMembers(quiet, path, parsed);
  } else {
    if (IsIndexFile(path)) throw CliError(path, "is an index file; A must be an archive (B may be an index file)");
    side.archive.emplace(path, threads);
  }
}

enum class Change { Same, Changed, OnlyInA, OnlyInB };

struct Outcome {
  Change change = Change::Same;
  std::string trouble;  // the error line of the first broken member, A's first
};

// One member compared on one thread: at most one decoded member of each
// archive at a time.
class Comparer {
 public:
  Comparer(const Side& a, const Side& b, bool sameDictionary) : a_(a), b_(b), sameDictionary_(sameDictionary) {
    codec_.SetThreadCount(1);
  }

  Outcome Compare(std::size_t i) {
    Outcome out;
    const bool inA = i < a_.size(), inB = i < b_.size();
    if (!inB) {
      out.change = Change::OnlyInA;
      Check(a_, i, out);
      return out;
    }
    if (!inA) {
      out.change = Change::OnlyInB;
      Check(b_, i, out);
      return out;
    }
    if (a_.decodedSize(i) != b_.decodedSize(i)) {
      out.change = Change::Changed;
      if (Check(a_, i, out)) Check(b_, i, out);
      return out;
    }
    // The same stream under the same dictionary decodes to the same bytes.
    if (b_.archive && sameDictionary_ && a_.archive->entries()[i].EncSize == b_.archive->entries()[i].EncSize) {
      const ByteSpan sa = a_.archive->stream(i), sb = b_.archive->stream(i);
      if (!sa.empty() && std::equal(sa.begin(), sa.end(), sb.begin(), sb.end())) {
        Check(a_, i, out);
        return out;
      }
    }
    if (!Decode(a_, i, mine_, out)) return out;
    if (b_.archive) {
      if (!Decode(b_, i, theirs_, out)) return out;
      out.change = mine_ == theirs_ ? Change::Same : Change::Changed;
    } else {
      out.change = mine_ == b_.files[i].Data ? Change::Same : Change::Changed;
    }
    mine_ = ByteArray();
    theirs_ = ByteArray();
    return out;
  }

 private:
  bool Check(const Side& side, std::size_t i, Outcome& out) {
    if (!side.archive) return true;
    try {
      codec_.CheckMember(side.archive->bytes(), side.archive->header(), i);
      return true;
    } catch (const Failure& failure) {
      out.trouble = MemberError(side.path, side.archive->bytes(), side.archive->header(), i, failure).line();
    }
    return false;
  }
  bool Decode(const Side& side, std::size_t i, ByteArray& into, Outcome& out) {
    try {
      codec_.DecodeMember(side.archive->bytes(), side.archive->header(), i, into);
      return true;
    } catch (const Failure& failure) {
      out.trouble = MemberError(side.path, side.archive->bytes(), side.archive->header(), i, failure).line();
    } catch (const std::bad_alloc&) {
      out.trouble = CliError(side.path, std::string(NameOf(FailureKind::OutOfMemory)), MemberPart(i)).line();
    }
    return false;
  }

  const Side& a_;
  const Side& b_;
  bool sameDictionary_;
  clsLS11 codec_;
  ByteArray mine_, theirs_;
};

// Every member compared on up to `threads` threads; past the first member
// that is broken, the rest are left alone.
std::vector<Outcome> CompareAll(const Side& a, const Side& b, bool sameDictionary, unsigned threads) {
  const std::size_t count = std::max(a.size(), b.size());
  std::vector<Outcome> outcomes(count);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstTrouble{count};
  auto work = [&] {
    Comparer comparer(a, b, sameDictionary);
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

std::string ByteCount(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

const char* NameOf(Change change) {
  switch (change) {
    case Change::Changed:
      return "changed";
    case Change::OnlyInA:
      return "only in A";
    case Change::OnlyInB:
      return "only in B";
    case Change::Same:
      break;
  }
  return "same";
}

int Report(const DiffOptions& options, const Side& a, const Side& b, const std::vector<Outcome>& outcomes,
           std::optional<bool> dictionariesDiffer) {
  bool different = dictionariesDiffer.value_or(false);
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  std::string lines;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Change change = outcomes[i].change;
    if (change == Change::Same) continue;
    different = true;
    nlohmann::ordered_json row = {{"index", i}, {"change", NameOf(change)}};
    std::string line = std::to_string(i) + " " + NameOf(change) + ": ";
    if (change == Change::Changed) {
      row["size_a"] = a.decodedSize(i);
      row["size_b"] = b.decodedSize(i);
      line += std::to_string(a.decodedSize(i)) + " -> " + std::to_string(b.decodedSize(i)) + " bytes";
    } else if (change == Change::OnlyInA) {
      row["size_a"] = a.decodedSize(i);
      line += ByteCount(a.decodedSize(i));
    } else {
      row["size_b"] = b.decodedSize(i);
      line += ByteCount(b.decodedSize(i));
    }
    members.push_back(std::move(row));
    lines += line + "\n";
  }
  if (dictionariesDiffer.value_or(false)) lines += "dictionaries differ\n";
  if (options.json) {
    nlohmann::ordered_json root = {{"a", options.a}, {"b", options.b}, {"same", !different}};
    root["dictionaries_differ"] = dictionariesDiffer ? nlohmann::ordered_json(*dictionariesDiffer) : nullptr;
    root["members"] = std::move(members);
    lines = SpacedJson(root) + "\n";
  }
  std::fputs(lines.c_str(), stdout);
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
  return Report(options, a, b, outcomes, dictionariesDiffer);
}

}  // namespace zorvik::cli
