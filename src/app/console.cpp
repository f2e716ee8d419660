/*
 * Words errors and sizes for the command line and keeps one progress line on standard error. Phase
 * describes the work and Step reports how far it is. In between, a polling thread redraws by the
 * clock or, with forced progress, the counter calls Moved. All of them meet in DrawLocked, which
 * needs mutex_ held and draws from the shared phase state. shownWidth_ records how many columns
 * are in use, so that a shorter line or an erase covers the old text.
 */
#include "app/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/progress_line.h"
#include "app/text_escape.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

namespace zorvik::cli {

CliError::CliError(std::string file, std::string reason, std::string part, std::string detail)
    : detail_(std::move(detail)) {
  line_ = ShownName(file);
  if (!part.empty()) line_ += ": " + part;
  line_ += ": ";
  line_ += reason;
}

std::string CliError::line(bool withDetail) const {
  if (!withDetail || detail_.empty()) return line_;
  return line_ + " (" + detail_ + ")";
}

std::string MemberPart(std::size_t index) { return "member " + std::to_string(index); }

CliError FromFailure(const Failure& failure, const std::string& file, const std::string& part) {
  if (failure.kind() == FailureKind::FileError) {
    // A failure without a path of its own falls back to file, and one without a system code to the
    // name of its kind.
    const std::string& where = failure.path().empty() ? file : failure.path();
    const std::string reason = failure.code() ? failure.code().message() : std::string(NameOf(failure.kind()));
    return CliError(where, reason);
  }
  return CliError(file, std::string(NameOf(failure.kind())), part, failure.procName());
}

std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // at counts the digits left of the next comma, so earlier insertions do not shift it: 1234567
  // becomes 1234,567 and then 1,234,567.
  for (std::size_t at = digits.size(); at > 3;) {
    at -= 3;
    digits.insert(at, 1, ',');
  }
  return digits;
}

std::string BytesText(std::uint64_t value) { return Grouped(value) + (value == 1 ? " byte" : " bytes"); }

namespace {

using std::chrono::milliseconds;
// Progress shows once a run has taken this long, and is drawn anew at most
// this often (steps) and at least this often (the byte counter).
constexpr milliseconds kShowAfter{1000};
constexpr milliseconds kStepInterval{100};
constexpr milliseconds kPollInterval{200};

// 126,353,408 bytes as "120.5".
std::string Mebibytes(std::uint64_t bytes) {
  // Adding half of 2^20 before the shift rounds to the nearest tenth: 1,000,000 bytes give 10
  // tenths, shown as "1.0".
  const std::uint64_t tenths = (bytes * 10 + (std::uint64_t{1} << 19)) >> 20;
  return Grouped(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The width of the terminal on standard error, read at every draw so that a
// resized window is followed; 0 when unknown (COLUMNS, when set, stands in).
std::size_t TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) &&
      info.srWindow.Right >= info.srWindow.Left)
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  // Text that is no number parses as 0, which again means unknown.
  if (const char* columns = std::getenv("COLUMNS")) return static_cast<std::size_t>(std::strtoul(columns, nullptr, 10));
  return 0;
}

}  // namespace

// ---- Console -------------------------------------------------------------------

Console::Console(Verbosity verbosity, bool stdoutCarriesData, bool forceProgress)
    : verbosity_(verbosity),
      verboseOut_(stdoutCarriesData ? stderr : stdout),
      progressEnabled_(verbosity != Verbosity::Quiet && (forceProgress || ::isatty(STDERR_FILENO) == 1)),
      forced_(forceProgress),
      start_(Clock::now() - (forceProgress ? kShowAfter : milliseconds(0))) {
  // --progress draws as the counter moves, not by the clock.
  if (progressEnabled_ && !forced_) poller_ = std::thread([this] { Poll(); });
}

// A listener is set only with forced progress. It has to be removed before counter_ is replaced or
// the console goes, because the shared counter may live on and would still call it.
void Console::Detach() {
  if (counter_ != nullptr && forced_) counter_->SetListener(nullptr);
}

void Console::Moved(std::uint64_t done) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!active_ || bytes_ == 0) return;
  // The reported bytes are a floor and the phase's total is a cap. With 1,000 bytes in all, 15 is
  // still 1% and draws nothing new; 20 draws 2%.
  const std::uint64_t shown = std::min(std::max(done, bytesDone_), bytes_);
  if (static_cast<int>(shown * 100 / bytes_) != drawnPercent_) DrawLocked();
}

Console::~Console() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that the poller cannot miss it between its test and its wait. The
    // join comes after the lock is dropped, as Poll needs the mutex to wake up, and the line is
    // erased last, when no thread can redraw it.
    stopping_ = true;
  }
  wake_.notify_all();
  if (poller_.joinable()) poller_.join();
  ClearProgress();
}

void Console::Poll() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kPollInterval);
    // The wait releases the mutex while it sleeps, so the state may have changed and is tested
    // anew. An early wake-up costs no more than an extra draw.
    if (stopping_ || !active_ || Clock::now() - start_ < kShowAfter) continue;
    DrawLocked();
  }
}

void Console::Verbose(const std::string& line) {
  if (verbosity_ != Verbosity::Verbose) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // The progress line is wiped first, so the text does not land on top of it; a later draw brings
  // it back.
  EraseLocked();
  std::fputs(Printable(line).c_str(), verboseOut_);
  std::fputc('\n', verboseOut_);
  std::fflush(verboseOut_);
}

void Console::Phase(PhaseLabel label, std::vector<std::uint64_t> stepEnds, std::shared_ptr<Progress> counter) {
  const std::size_t steps = stepEnds.size();
  const std::uint64_t bytes = stepEnds.empty() ? 0 : stepEnds.back();
  Phase(std::move(label), steps, bytes, std::move(counter));
  const std::lock_guard<std::mutex> lock(mutex_);
  // Stored after the other Phase has run, because that one clears stepEnds_.
  stepEnds_ = std::move(stepEnds);
}

void Console::Phase(PhaseLabel label, std::size_t steps, std::uint64_t bytes, std::shared_ptr<Progress> counter) {
  if (counter != nullptr) counter->Reset();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Detach();
    label_ = std::move(label);
    stepEnds_.clear();
    steps_ = steps;
    bytes_ = bytes;
    // A phase without bytes drops its counter and is measured in steps alone.
    counter_ = bytes > 0 ? std::move(counter) : nullptr;
    // No percentage equals -1, so the first draw at 0% is not taken for a repeat.
    drawnPercent_ = -1;
    if (counter_ != nullptr && forced_ && progressEnabled_) counter_->SetListener(this);
    stepsDone_ = 0;
    bytesDone_ = 0;
    active_ = true;
    lastDraw_ = {};
  }
  // Called after the block above has released mutex_, which Step locks itself and which is not
  // recursive.
  Step(0);
}

void Console::Step(std::size_t done, std::uint64_t bytesDone) {
  if (!progressEnabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  stepsDone_ = done;
  bytesDone_ = bytesDone;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kShowAfter) return;
  if (forced_) {
    // Each step of a phase counted in steps; by bytes, each whole percent.
    if (bytes_ > 0 && done != steps_) {
      const std::uint64_t counted = counter_ != nullptr ? counter_->done() : 0;
      const std::uint64_t shown = std::min(std::max(counted, bytesDone_), bytes_);
      if (static_cast<int>(shown * 100 / bytes_) == drawnPercent_) return;
    }
  } else if (done != steps_ && now - lastDraw_ < kStepInterval) {
    return;
  }
  DrawLocked();
}

void Console::DrawLocked() {
  lastDraw_ = Clock::now();
  ProgressParts parts{label_.words, label_.path, {}, {}, {}};
  // This percentage by steps holds only for phases without bytes; the byte count replaces it
  // below.
  std::uint64_t percent = steps_ > 0 ? stepsDone_ * 100 / steps_ : 0;
  std::size_t stepsDone = stepsDone_;
  if (bytes_ > 0) {
    const std::uint64_t counted = counter_ != nullptr ? counter_->done() : 0;
    const std::uint64_t done = std::min(std::max(counted, bytesDone_), bytes_);
    parts.mebibytes = Mebibytes(done) + "/" + Mebibytes(bytes_) + " MiB";
    percent = done * 100 / bytes_;
    // upper_bound counts the ends at or below done: with ends 100, 250, 250 and 400, 250 bytes
    // make three steps, the empty one included.
    if (!stepEnds_.empty())
      stepsDone = static_cast<std::size_t>(std::upper_bound(stepEnds_.begin(), stepEnds_.end(), done) - stepEnds_.begin());
  }
  drawnPercent_ = static_cast<int>(percent);
  // A single step measured in bytes shows no "0/1", which would say nothing beside the byte count.
  if (steps_ > 1 || (steps_ == 1 && bytes_ == 0)) parts.steps = std::to_string(stepsDone) + "/" + std::to_string(steps_);
  if (!parts.steps.empty() || !parts.mebibytes.empty()) parts.percent = std::to_string(percent) + "%";
  const std::size_t columns = TerminalColumns();
  std::string text = ProgressLine(parts, columns);
  // A terminal made narrower since the last draw: what was shown has
  // wrapped already, and padding to it would wrap again.
  shownWidth_ = std::min(shownWidth_, (columns == 0 ? 80 : columns) - 1);
  const std::size_t width = Columns(text);
  // Spaces cover the rest of a longer earlier line: after 40 columns, a text of 30 gets 10 spaces
  // and shownWidth_ stays 40.
  if (width < shownWidth_) text.append(shownWidth_ - width, ' ');
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  shownWidth_ = std::max(shownWidth_, width);
}

void Console::EraseLocked() {
  // With no line shown nothing is written, so redirected error output gets no stray blanks.
  if (shownWidth_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(shownWidth_, ' ').c_str());
  std::fflush(stderr);
  shownWidth_ = 0;
}

void Console::ClearProgress() {
  const std::lock_guard<std::mutex> lock(mutex_);
  Detach();
  // Keeps the poller and Moved from drawing the line again after it is erased.
  active_ = false;
  EraseLocked();
}

}  // namespace zorvik::cli
