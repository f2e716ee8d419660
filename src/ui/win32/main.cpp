// The Win32 window program: installs the Win32 message boxes and starts the
// program in Main, which creates the codec object and then the window; then
// runs the window's messages until the window is gone.

#include <windows.h>

#include <memory>

#include "app/modZorvik.h"
#include "ui/win32/frmZorvik.h"
#include "ui/win32/win32_services.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using zorvik::ui::win32::frmZorvik;
  zorvik::ui::win32::Win32MessageBoxService messages;
  zorvik::SetMessageBoxService(&messages);

  std::unique_ptr<frmZorvik> window;
  try {
    zorvik::Main([&window] {
      window = std::make_unique<frmZorvik>();
      window->Show();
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
