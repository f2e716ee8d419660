#include "cli/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
    const std::string reason = failure.code() ? failure.code().message() : std::string(NameOf(failure.kind()));
    return CliError(where, reason);
  }
  std::string reason(NameOf(failure.kind()));
  if (!failure.procName().empty()) reason += " (" + failure.procName() + ")";
  return CliError(file, reason, part);
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  std::size_t length = 0;
  std::uint32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07u;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || surrogate || cp > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    if (const std::size_t n = Utf8SequenceLength(text, i)) {
      out.append(text, i, n);
      i += n;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  out += '"';
  return out;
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
  std::fflush(verboseOut_);
}

void Console::Phase(std::string label, std::size_t total) {
  label_ = std::move(label);
  total_ = total;
  lastDraw_ = {};
  Step(0);
}

void Console::Step(std::size_t done) {
  if (!progressEnabled_) return;
  const Clock::time_point now = Clock::now();
  using std::chrono::milliseconds;
  if (now - start_ < milliseconds(1000)) return;
  if (done != total_ && now - lastDraw_ < milliseconds(100)) return;
  lastDraw_ = now;
  Draw(done);
}

void Console::Draw(std::size_t done) {
  std::string text = "zorvik-cli: " + label_;
  if (total_ > 0) {
    const auto percent = static_cast<unsigned>(done * 100 / total_);
    text += ": " + std::to_string(done) + "/" + std::to_string(total_) + " (" + std::to_string(percent) + "%)";
  }
  const std::size_t width = text.size();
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
