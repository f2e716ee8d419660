// The Win32 window program: installs the Win32 message boxes and starts the
// program in Main, which creates the codec object and then the window,
// handing it the file named on the command line, if any; then runs the
// window's messages until the window is gone. --help and --version print
// and end instead.

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "app/modZorvik.h"
#include "ui/win32/frmZorvik.h"
#include "ui/win32/win32_services.h"
#include "ui/window_logic.h"

#ifndef ZORVIK_VERSION
#define ZORVIK_VERSION "unknown"
#endif

namespace {

// The first argument after the program's own name, as Explorer passes a file
// dragged onto the program's icon or opened with it; none without one.
std::optional<std::string> HandedFile() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return std::nullopt;
  std::optional<std::string> file;
  if (count > 1) file = zorvik::ui::win32::Narrow(arguments[1]);
  LocalFree(arguments);
  return file;
}

// What --help or --version prints. A window program has no console of its
// own: the text goes to standard output when it leads somewhere (a pipe or
// a file), else to the console of the command prompt it was started from,
// else into a message box.
void Print(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
      std::wstring wide = zorvik::ui::win32::Widen(text);
      // The prompt has already come back; the text starts on a line of its own.
      wide.insert(0, L"\r\n");
      DWORD written = 0;
      WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      CloseHandle(console);
      FreeConsole();
      return;
    }
    FreeConsole();
  }
  MessageBoxW(nullptr, zorvik::ui::win32::Widen(text).c_str(), L"Zorvik", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using zorvik::ui::win32::frmZorvik;
  const std::optional<std::string> file = HandedFile();
  if (file) {
    if (const auto output = zorvik::ui::OptionOutput(*file, "zorvik.exe", ZORVIK_VERSION)) {
      Print(*output);
      return 0;
    }
  }
  zorvik::ui::win32::Win32MessageBoxService messages;
  zorvik::SetMessageBoxService(&messages);

  std::unique_ptr<frmZorvik> window;
  try {
    zorvik::Main([&] {
      window = std::make_unique<frmZorvik>();
      window->Show();
      if (file) window->TakeFile(*file);
    });
    if (window != nullptr && window->hwnd() != nullptr && !window->programEnded()) {
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (window->HandleDialogKeys(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  } catch (const zorvik::ProgramEnd&) {
    // Main has reported a failure; the program ends here.
  }
  window.reset();
  zorvik::SetMessageBoxService(nullptr);
  return 0;
}
