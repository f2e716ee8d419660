#pragma once
// What the Qt window and the Win32 window share, free of any toolkit: the
// browse filters, the trimming of the input box, and the last-resort guard
// that every event handler of the window runs inside.

#include <cstdint>
#include <exception>
#include <string>

#include "app/modZorvik.h"
#include "common/modCommon.h"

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
    GFnc_ShowMessage("予期せぬエラーが発生しました。\r\n" + description + "\r\n" + GStr_ProcName + "\r\n",
                     kStyleCritical, "予期せぬエラー");
  } catch (...) {
    // Nothing more can be told; the program ends all the same.
  }
  return true;
}

}  // namespace zorvik::ui
