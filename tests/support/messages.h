#pragma once
// A message box service that records every box instead of showing it, for
// the tests of the file services, the roads, the window and the fuzz targets
// that drive the run entry.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/modCommon.h"

namespace zorvik::support {

// One box as the program asked for it.
struct Shown {
  std::string text;
  std::int16_t style = 0;
  std::string title;
  friend bool operator==(const Shown&, const Shown&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << "{\"" << s.text << "\", " << s.style << ", \"" << s.title << "\"}";
}

// Installs itself as the program's message box service while it lives (or
// not, with install false, for a caller that installs it itself); every box
// is answered with OK (1), a question (Yes and No) with answer.
class RecordingMessages : public MessageBoxService {
 public:
  explicit RecordingMessages(bool install = true) : installed_(install) {
    if (installed_) SetMessageBoxService(this);
  }
  ~RecordingMessages() override {
    if (installed_) SetMessageBoxService(nullptr);
  }
  RecordingMessages(const RecordingMessages&) = delete;
  RecordingMessages& operator=(const RecordingMessages&) = delete;

  std::int16_t Show(const std::string& text, std::int16_t style, const std::string& title) override {
    shown.push_back({text, style, title});
    if (whileShown) whileShown();
    return (style & 0x0F) == kStyleYesNo ? answer : 1;
  }

  std::vector<Shown> shown;
  std::int16_t answer = kAnswerYes;
  // What the user does while a box is up, before it is answered.
  std::function<void()> whileShown;

 private:
  bool installed_;
};

}  // namespace zorvik::support
