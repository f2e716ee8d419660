#pragma once
// The commands of zorvik-cli. Each returns the exit status (0 or 1; diff
// also 2); a failure that ends the command is thrown, as CliError where the
// command words it or as the Failure of the road or file service that met it
// (the command table's handler words it, app/failure_line.h), and a usage
// error that only shows once the command runs as UsageFailure.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/archive_files.h"
#include "base/bytes.h"
#include "app/console.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {

struct ExtractOptions {
  std::string archive;
  std::vector<std::string> members;  // MEMBER...: only these, and no index file
  std::optional<std::string> outputDir;  // -o DIR
  bool force = false;
  unsigned threads = 0;  // -T N; 0 is one per core
  Verbosity verbosity = Verbosity::Normal;
  bool progress = false;  // --progress: shown on any standard error, from the start
};

// The limits build and replace code their copies within at levels 1 to 9.
struct LimitOptions {
  std::optional<std::string> within;  // --within ORIGINAL: what ORIGINAL's streams hold
  bool noWithin = false;              // --no-within: not the base's (build --base, replace)
  std::optional<std::uint32_t> maxDistance, maxLength;  // --max-distance N, --max-length N
};

struct BuildOptions {
  std::string index;
  std::optional<std::string> base;  // --base ORIGINAL: its header, dictionary and streams kept
  std::optional<std::string> output;  // -o ARCHIVE; "-" is standard output
  bool force = false;
  int level = 0;         // -l N: 0 the window's literal encoder, 1 to 9 copies as well
  unsigned threads = 0;  // -T N; 0 is one per core
  Verbosity verbosity = Verbosity::Normal;
  bool progress = false;  // --progress: shown on any standard error, from the start
  LimitOptions limits;
};

struct ListOptions {
  std::string archive;
  bool json = false;
  bool stats = false;    // --stats: what the streams hold, every member decoded
  unsigned threads = 0;  // -T N, for --stats
};

struct TestOptions {
  std::vector<std::string> archives;
  unsigned threads = 0;  // -T N; 0 is one per core
  Verbosity verbosity = Verbosity::Normal;
  bool progress = false;  // --progress: shown on any standard error, from the start
};

struct CatOptions {
  std::string archive;
  std::string member;
  bool force = false;    // -f: write to a terminal too
  unsigned threads = 0;  // -T N; 0 is one per core
};

struct ReplaceOptions {
  std::string archive;
  std::string member;                 // N
  std::string file;                   // FILE: the member's new bytes
  std::optional<std::string> output;  // -o OUT; default: ARCHIVE, replaced
  bool force = false;
  int level = 0;
  unsigned threads = 0;
  Verbosity verbosity = Verbosity::Normal;
  bool progress = false;  // --progress: shown on any standard error, from the start
  LimitOptions limits;
};

struct DiffOptions {
  std::string a;
  std::string b;  // an archive, or an index file (.ls11) and its member files
  bool json = false;
  unsigned threads = 0;
  Verbosity verbosity = Verbosity::Normal;  // -q: the exit status alone; -v: bytes after the last stream too
};

int RunExtract(const ExtractOptions& options);
int RunBuild(const BuildOptions& options);
int RunList(const ListOptions& options);
int RunTest(const TestOptions& options);
int RunCat(const CatOptions& options);
int RunReplace(const ReplaceOptions& options);
int RunDiff(const DiffOptions& options);

// A usage error that shows only once the command runs (a member number past
// the archive's end, say): reported as a usage error, exit status 2.
class UsageFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prints "zorvik-cli: LINE" on standard error.
void PrintError(const std::string& line);

class ArchiveReader;
// list --stats.
int RunListStats(const ListOptions& options);
// The statistics of every member's stream of reader, its members checked
// first (unless checked) as test checks them, with progress.
std::vector<StreamStats> ReadStreamStats(Console& console, ArchiveReader& reader, unsigned threads, bool checked);
// The limits to code within at level: those of --within's archive, else
// (unless --no-within) those of base, a checked archive (null: none),
// tightened by --max-distance and --max-length; -v names them. baseStats:
// the statistics of base's streams when already walked (null: walked here).
StreamLimits ChooseLimits(Console& console, const LimitOptions& options, ArchiveReader* base, unsigned threads,
                          int level, const std::vector<StreamStats>* baseStats = nullptr);
// Whether ChooseLimits at level walks base's streams.
bool LimitsWalkBase(const LimitOptions& options, int level);

}  // namespace zorvik::cli
