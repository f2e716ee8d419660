#pragma once
// What the Qt window and the Win32 window share, free of any toolkit: the
// browse filters, the trimming of the input box, the mode of a file handed to
// the window, the program's two options, and the last-resort guard that every event handler of the
// window runs inside.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "app/modZorvik.h"
#include "common/modCommon.h"
#include "common/platform.h"

namespace zorvik::ui {

inline constexpr char kFilterEncode[] = "LS11ファイル (*.ls11)|*.ls11";
inline constexpr char kFilterDecode[] = "天翔記LS11圧縮ファイル (*.nb6;*.n6p)|*.nb6;*.n6p";

// The browse filter of a processing mode; none for any other value.
inline std::string FilterOfMode(std::int32_t mode) {
  if (mode == kModeEncode) return kFilterEncode;
  if (mode == kModeDecode) return kFilterDecode;
  return {};
}

// Leading and trailing spaces (U+0020) removed.
inline std::string TrimSpaces(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The mode that a file handed to the window (dropped on it, or named on the
// program's command line) selects by its file name's extension, in any case:
// .nb6 and .n6p extract, .ls11 rebuilds. None for any other file (or a name
// without an extension): the mode stays as it is.
inline std::optional<std::int32_t> ModeOfFile(const std::string& path) {
  const std::string name = platform::AfterLastSeparator(TrimSpaces(path));
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == "nb6" || extension == "n6p") return kModeDecode;
  if (extension == "ls11") return kModeEncode;
  return std::nullopt;
}

// What the window program prints, and then ends, instead of opening the
// window when its first argument is one of its two options: a short usage
// for --help (or -h), its name and version for --version. None for any
// other argument, a file included, which goes into the window as before.
inline std::optional<std::string> OptionOutput(const std::string& firstArgument, const std::string& program,
                                               const std::string& version) {
  if (firstArgument == "--version") return "zorvik " + version + "\n";
  if (firstArgument != "--help" && firstArgument != "-h") return std::nullopt;
  return "Usage: " + program + " [FILE]\n"
         "Opens the Zorvik window, which extracts LS11 archives (.nb6, .n6p) into\n"
         "member files and an index file (.ls11), and rebuilds them.\n"
         "FILE goes into 入力ファイル and chooses the mode by its extension\n"
         "(.nb6/.n6p: 解凍, .ls11: 圧縮); nothing runs until 実行 is pressed.\n"
         "For scripts and batch work use zorvik-cli (zorvik-cli --help).\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n";
}

// Runs one event handler. No exception may cross the toolkit's event loop:
// ProgramEnd is the app's way of saying the program is over, and anything
// else escaped the roads' own handlers and is reported here, as the last
// resort, before the program ends. Gives true when the program is to end.
template <typename Handler>
bool RunGuarded(Handler&& handler) {
  std::string description;
  try {
    handler();
    return false;
  } catch (const ProgramEnd&) {
    return true;
  } catch (const std::exception& failure) {
    description = failure.what();
  } catch (...) {
    description = "不明なエラーです。";
  }
  try {
    ShowFailureReport(description, &GStr_ProcName);
  } catch (...) {
    // Nothing more can be told; the program ends all the same.
  }
  return true;
}

}  // namespace zorvik::ui
