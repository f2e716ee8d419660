#include "ui/win32/win32_services.h"

#include <cderr.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "common/platform.h"

namespace zorvik::ui::win32 {

namespace {

HWND g_owner = nullptr;
std::function<void()> g_beforeMessageBox;

// Room for the longest path the dialog gives back (the extended-length
// limit), so that a long choice never ends in FNERR_BUFFERTOOSMALL.
constexpr std::size_t kPathBuffer = 32768;

// What the dialog's own error codes mean, in the program's language.
std::string DialogErrorText(DWORD code) {
  switch (code) {
    case FNERR_BUFFERTOOSMALL: return "ファイル名が長すぎます。";
    case CDERR_MEMALLOCFAILURE:
    case CDERR_MEMLOCKFAILURE: return "メモリが不足しています。";
    default: break;
  }
  char text[96];
  std::snprintf(text, sizeof text, "ファイルを選択するダイアログでエラーが発生しました (コード 0x%04lX)。",
                static_cast<unsigned long>(code));
  return text;
}

// A Yes/No box has no Cancel button, and the system's box then takes no
// Escape (Wine's gives Cancel). While one is shown, Escape in it answers No,
// as it does in the Qt window: a filter of the box's dialog messages.
LRESULT CALLBACK EscapeAnswersNo(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && message != nullptr && message->message == WM_KEYDOWN &&
      message->wParam == VK_ESCAPE) {
    HWND box = GetAncestor(message->hwnd, GA_ROOT);
    HWND no = box != nullptr ? GetDlgItem(box, IDNO) : nullptr;
    if (no != nullptr) {
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(no));
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

std::wstring Widen(std::string_view text) {
  if (std::optional<std::wstring> wide = platform::Widen(text)) return std::move(*wide);
  return std::wstring(text.begin(), text.end());  // not UTF-8: each byte as one character
}

std::string Narrow(std::wstring_view text) { return platform::Narrow(text); }

void SetDialogOwner(HWND owner) { g_owner = owner; }
void SetBeforeMessageBox(std::function<void()> before) { g_beforeMessageBox = std::move(before); }
HWND DialogOwner() { return g_owner != nullptr && IsWindow(g_owner) ? g_owner : nullptr; }

std::wstring OpenFileFilter(std::string_view filter) {
  std::wstring wide = Widen(filter);
  for (wchar_t& c : wide) {
    if (c == L'|') c = L'\0';
  }
  // One NUL ends the last pattern list, the second ends the filter.
  wide.push_back(L'\0');
  wide.push_back(L'\0');
  return wide;
}

std::int16_t Win32MessageBoxService::Show(const std::string& text, std::int16_t style, const std::string& title) {
  const std::wstring wideText = Widen(text);
  const std::wstring wideTitle = Widen(title);
  UINT type = static_cast<UINT>(static_cast<std::uint16_t>(style));
  const bool question = (type & MB_TYPEMASK) == MB_YESNO;
  // Every question asks before something is replaced: No is the default, so
  // that Enter keeps the files.
  if (question) type |= MB_DEFBUTTON2;
  if (g_beforeMessageBox) g_beforeMessageBox();
  HHOOK escape = question ? SetWindowsHookExW(WH_MSGFILTER, &EscapeAnswersNo, nullptr, GetCurrentThreadId()) : nullptr;
  const int code = MessageBoxW(DialogOwner(), wideText.c_str(), wideTitle.c_str(), type);
  if (escape != nullptr) UnhookWindowsHookEx(escape);
  if (code == 0) return 0;  // the box could not be shown
  if (question) return code == IDYES ? kAnswerYes : kAnswerNo;
  return static_cast<std::int16_t>(code);
}

DialogOutcome Win32CommonDialog::ShowOpen() {
  const std::wstring filter = OpenFileFilter(Filter);
  const std::wstring initialFolder = Widen(InitDir);
  std::vector<wchar_t> file(kPathBuffer, L'\0');
  const std::wstring name = Widen(FileName);
  name.copy(file.data(), std::min(name.size(), file.size() - 1));

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = DialogOwner();
  request.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = static_cast<DWORD>(file.size());
  request.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
  request.Flags = static_cast<DWORD>(Flags);

  // The dialog moves the process's current folder to wherever the user
  // browsed; a bare name typed afterwards must still mean what it meant
  // before, as it does in the Qt window.
  std::vector<wchar_t> currentFolder(kPathBuffer, L'\0');
  const DWORD folderLength = GetCurrentDirectoryW(static_cast<DWORD>(currentFolder.size()), currentFolder.data());
  const BOOL chosen = GetOpenFileNameW(&request);
  const DWORD error = chosen ? 0 : CommDlgExtendedError();
  if (folderLength > 0 && folderLength < currentFolder.size()) SetCurrentDirectoryW(currentFolder.data());

  DialogOutcome outcome;
  if (chosen) {
    outcome.kind = DialogOutcome::Kind::Chosen;
    outcome.path = Narrow(file.data());
    FileName = outcome.path;
    return outcome;
  }
  if (error == 0) {
    outcome.kind = DialogOutcome::Kind::Cancelled;
  } else if (error == FNERR_INVALIDFILENAME) {
    outcome.kind = DialogOutcome::Kind::InvalidName;
  } else {
    outcome.kind = DialogOutcome::Kind::Failed;
    outcome.description = DialogErrorText(error);
  }
  return outcome;
}

}  // namespace zorvik::ui::win32
