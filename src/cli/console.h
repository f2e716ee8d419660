#pragma once
// What zorvik-cli prints: its one-line English error reports, the names of
// the files it writes (-v), and progress on a terminal. Commands throw
// CliError; main prints it and exits with status 1.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>

#include "base/failure.h"

namespace zorvik::cli {

enum class Verbosity { Quiet, Normal, Verbose };

// A failure of the data or of a file: the file concerned, the part of it
// when known ("member 3", "header"), and the reason, as one line:
// "file: member 3: reason".
class CliError : public std::exception {
 public:
  CliError(std::string file, std::string reason, std::string part = {});
  const std::string& line() const noexcept { return line_; }
  const char* what() const noexcept override { return line_.c_str(); }

 private:
  std::string line_;
};

// A CliError for a failure met while working on `part` of `file`. A file
// error names the file the system refused and its reason; any other failure
// names `file`, the part and the kind, with the codec procedure that
// detected it in parentheses.
CliError FromFailure(const Failure& failure, const std::string& file, const std::string& part = {});

// "member 3"
std::string MemberPart(std::size_t index);

// Output of one command run. Progress goes to standard error, only when it
// is a terminal, not with -q, and only once the run has taken a second;
// -v names each file written, on standard output unless that carries data.
class Console {
 public:
  Console(Verbosity verbosity, bool stdoutCarriesData);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Verbosity verbosity() const noexcept { return verbosity_; }

  // -v: one line naming a file written (or an archive tested).
  void Verbose(const std::string& line);

  // Starts a phase of `total` steps ("checking DATA.nb6", say), then reports
  // the steps done so far.
  void Phase(std::string label, std::size_t total);
  void Step(std::size_t done);
  // Removes the progress line, if one is shown.
  void ClearProgress();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(std::size_t done);

  Verbosity verbosity_;
  std::FILE* verboseOut_;
  bool progressEnabled_;
  Clock::time_point start_;
  Clock::time_point lastDraw_{};
  std::string label_;
  std::size_t total_ = 0;
  std::size_t shownWidth_ = 0;
};

}  // namespace zorvik::cli
