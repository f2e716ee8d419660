/*
 * Words failures as single lines and keeps one progress line on standard error, redrawn in place.
 * Phase sets the label and total, Step decides whether a draw is due, and Draw records the widest
 * text shown. ClearProgress blanks that width, which Verbose needs before it prints.
 */
#include "cli/console.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace zorvik::cli {

CliError::CliError(std::string file, std::string reason, std::string part) {
  line_ = std::move(file);
  if (!part.empty()) line_ += ": " + part;
  line_ += ": ";
  line_ += reason;
}

std::string MemberPart(std::size_t index) { return "member " + std::to_string(index); }

CliError FromFailure(const Failure& failure, const std::string& file, const std::string& part) {
  if (failure.kind() == FailureKind::FileError) {
    const std::string& where = failure.path().empty() ? file : failure.path();
    // An error code of zero converts to false, so the kind's name stands in when the system gave
    // no reason.
    const std::string reason = failure.code() ? failure.code().message() : std::string(NameOf(failure.kind()));
    return CliError(where, reason);
  }
  std::string reason(NameOf(failure.kind()));
  if (!failure.procName().empty()) reason += " (" + failure.procName() + ")";
  return CliError(file, reason, part);
}

// ---- Console -------------------------------------------------------------------

Console::Console(Verbosity verbosity, bool stdoutCarriesData)
    : verbosity_(verbosity),
      verboseOut_(stdoutCarriesData ? stderr : stdout),
      progressEnabled_(verbosity != Verbosity::Quiet && ::isatty(STDERR_FILENO) == 1),
      start_(Clock::now()) {}

Console::~Console() { ClearProgress(); }

void Console::Verbose(const std::string& line) {
  if (verbosity_ != Verbosity::Verbose) return;
  ClearProgress();
  std::fputs(line.c_str(), verboseOut_);
  std::fputc('\n', verboseOut_);
  // Flushed at once, since the next progress draw may go to another stream and overtake it.
  std::fflush(verboseOut_);
}

void Console::Phase(std::string label, std::size_t total) {
  label_ = std::move(label);
  total_ = total;
  // Forgets the last phase's draw, so its 100 ms pause does not hold back this phase's first one.
  lastDraw_ = {};
  Step(0);
}

void Console::Step(std::size_t done) {
  if (!progressEnabled_) return;
  const Clock::time_point now = Clock::now();
  using std::chrono::milliseconds;
  // Counted from the Console's construction, not from the phase, so a later phase may draw at
  // once.
  if (now - start_ < milliseconds(1000)) return;
  // The final step passes regardless of the pause, so the line can reach 100%.
  if (done != total_ && now - lastDraw_ < milliseconds(100)) return;
  lastDraw_ = now;
  Draw(done);
}

void Console::Draw(std::size_t done) {
  std::string text = "zorvik-cli: " + label_;
  // A total of 0 shows the label alone and avoids dividing by zero.
  if (total_ > 0) {
    const auto percent = static_cast<unsigned>(done * 100 / total_);
    text += ": " + std::to_string(done) + "/" + std::to_string(total_) + " (" + std::to_string(percent) + "%)";
  }
  const std::size_t width = text.size();
  // A carriage return erases nothing: 20 characters drawn over 30 need 10 spaces to cover the old
  // tail.
  if (width < shownWidth_) text.append(shownWidth_ - width, ' ');
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  shownWidth_ = std::max(shownWidth_, width);
}

void Console::ClearProgress() {
  if (shownWidth_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(shownWidth_, ' ').c_str());
  std::fflush(stderr);
  shownWidth_ = 0;
}

}  // namespace zorvik::cli
