// The Win32 window program: installs the Win32 message boxes and starts the
// program in Main, which creates the codec object and then the window,
// handing it the file named on the command line, if any; then runs the
// window's messages until the window is gone.

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "app/modZorvik.h"
#include "ui/win32/frmZorvik.h"
#include "ui/win32/win32_services.h"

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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using zorvik::ui::win32::frmZorvik;
  zorvik::ui::win32::Win32MessageBoxService messages;
  zorvik::SetMessageBoxService(&messages);

  const std::optional<std::string> file = HandedFile();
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
