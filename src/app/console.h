#pragma once
// What zorvik-cli prints: its one-line English error reports, the names of
// the files it writes (-v), and progress on a terminal. Commands throw
// CliError; main prints it and exits with status 1.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/progress.h"

namespace zorvik::cli {

enum class Verbosity { Quiet, Normal, Verbose };

// A failure of the data or of a file: the file concerned, the part of it
// when known ("member 3", "line 2"), and the reason in the user's terms, as
// one line: "file: member 3: reason". The detail (the codec step that found
// it, what a bug report needs) is shown with -v only, in parentheses.
class CliError : public std::exception {
 public:
  CliError(std::string file, std::string reason, std::string part = {}, std::string detail = {});
  // The line without the detail.
  const std::string& line() const noexcept { return line_; }
  std::string line(bool withDetail) const;
  const char* what() const noexcept override { return line_.c_str(); }

 private:
  std::string line_;
  std::string detail_;
};

// A CliError for a failure met while working on `part` of `file`. A file
// error names the file the system refused and its reason; any other failure
// names `file`, the part and the kind, with the codec procedure that
// detected it as the detail.
CliError FromFailure(const Failure& failure, const std::string& file, const std::string& part = {});

// "member 3"
std::string MemberPart(std::size_t index);

// 9312 as "9,312".
std::string Grouped(std::uint64_t value);
// "1 byte", "9,312 bytes".
std::string BytesText(std::uint64_t value);

// Output of one command run. Progress goes to standard error, only when it
// is a terminal, not with -q, and only once the run has taken a second;
// with --progress (forceProgress) also when it is not a terminal, from the
// start, and drawn each time the work passes a whole percent, whatever the
// clock says. -v names each file written, on standard output unless that
// carries data.
//
// A phase shows its steps done (members, say) and, when it has a byte
// counter, the bytes done, which a thread of the console reads a few times
// a second while the codec adds to the counter from its own threads.
// A phase's label: what is done and the file it is done to, which a narrow
// terminal shows shortened in the middle ("encoding", "mod/DATA.ls11").
struct PhaseLabel {
  PhaseLabel(std::string words, std::string path = {}) : words(std::move(words)), path(std::move(path)) {}
  PhaseLabel(const char* words) : words(words) {}
  std::string words;
  std::string path;
};

class Console : private Progress::Listener {
 public:
  Console(Verbosity verbosity, bool stdoutCarriesData, bool forceProgress = false);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Verbosity verbosity() const noexcept { return verbosity_; }
  bool verbose() const noexcept { return verbosity_ == Verbosity::Verbose; }

  // -v: one line naming a file written (or an archive tested).
  void Verbose(const std::string& line);

  // Starts a phase of `steps` steps ("checking DATA.nb6", say; 0: not
  // counted in steps) and of `bytes` bytes of work, which `counter` counts
  // (reset here) as the work goes; then reports no step done. The console
  // shares the counter until the next phase, so that it may read it
  // whenever its thread draws, however the work ends.
  void Phase(PhaseLabel label, std::size_t steps, std::uint64_t bytes = 0,
             std::shared_ptr<Progress> counter = nullptr);
  // A phase whose steps are known by its bytes: step k is done once the
  // counter has passed stepEnds[k] (the members' sizes added up, say, for an
  // encoder that counts bytes only).
  void Phase(PhaseLabel label, std::vector<std::uint64_t> stepEnds, std::shared_ptr<Progress> counter);
  // The steps done so far, and the bytes they hold (a floor for the counter,
  // which may lag behind or count nothing).
  void Step(std::size_t done, std::uint64_t bytesDone = 0);
  // Removes the progress line, if one is shown, and ends the phase.
  void ClearProgress();

 private:
  using Clock = std::chrono::steady_clock;
  // With mutex_ held.
  void DrawLocked();
  // --progress: the counter moved.
  void Moved(std::uint64_t done) noexcept override;
  void Detach();  // with mutex_ held
  void EraseLocked();
  void Poll();

  Verbosity verbosity_;
  std::FILE* verboseOut_;
  bool progressEnabled_;
  bool forced_;  // --progress
  int drawnPercent_ = -1;  // --progress: of the last line drawn
  Clock::time_point start_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool active_ = false;  // a phase is on
  Clock::time_point lastDraw_{};
  PhaseLabel label_{""};
  std::vector<std::uint64_t> stepEnds_;
  std::size_t steps_ = 0, stepsDone_ = 0;
  std::uint64_t bytes_ = 0, bytesDone_ = 0;
  std::shared_ptr<Progress> counter_;
  std::size_t shownWidth_ = 0;
  std::thread poller_;  // last: it starts once the rest is made
};

}  // namespace zorvik::cli
