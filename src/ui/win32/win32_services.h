#pragma once
// The Win32 side of modCommon's user dialogue: message boxes on MessageBoxW
// and the file-open dialog on GetOpenFileNameW, plus the conversions between
// the program's UTF-8 strings and the wide strings of every Windows call.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/modCommon.h"

namespace zorvik::ui::win32 {

// UTF-8 inside the program, UTF-16 at every Windows call. For texts shown
// to the user: bytes that are not UTF-8 are shown one character a byte, an
// unpaired surrogate comes back as U+FFFD.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The window that owns the message boxes and the dialog, so that they are
// modal to it; nullptr before the window exists and after it is gone.
void SetDialogOwner(HWND owner);
HWND DialogOwner();

// Called as each message box is about to show, while it is set: the window
// takes the input of a run that came in before the box (nullptr: none).
void SetBeforeMessageBox(std::function<void()> before);

// "description|pattern;pattern" (pairs may repeat) in the form that
// OPENFILENAMEW::lpstrFilter wants: every "|" a NUL, ended by two NULs.
std::wstring OpenFileFilter(std::string_view filter);

class Win32MessageBoxService : public MessageBoxService {
 public:
  // The style goes to MessageBoxW as it is: 16, 48 and 64 are MB_ICONHAND,
  // MB_ICONEXCLAMATION and MB_ICONINFORMATION, each with MB_OK (0) or, for a
  // question, MB_YESNO (kStyleYesNo) with No the default button, whose
  // answer is kAnswerYes or, for No and Escape, kAnswerNo.
  std::int16_t Show(const std::string& text, std::int16_t style, const std::string& title) override;
};

class Win32CommonDialog : public CommonDialog {
 public:
  // GetOpenFileNameW with Filter, Flags, FileName and InitDir as they are set.
  // Closing the dialog without a choice is a cancel; a name the dialog
  // rejects is an invalid name; any other refusal of the dialog is a failure
  // with its description. The process's current folder is the same after
  // the dialog as before it.
  DialogOutcome ShowOpen() override;
};

}  // namespace zorvik::ui::win32
