#include "ui/win32/frmZorvik.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/modZorvik.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32_services.h"
#include "ui/window_logic.h"

namespace zorvik::ui::win32 {

namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The client area, in twips.
constexpr int kClientWidth = 4080;
constexpr int kClientHeight = 2130;

// Where fraProcMode stands; its option buttons are placed relative to it.
constexpr int kFrameLeft = 1200;
constexpr int kFrameTop = 600;

// The label may grow up to where the text box begins.
constexpr int kLabelRoomRight = 1200;

struct ControlLayout {
  int id;
  const wchar_t* windowClass;
  const wchar_t* caption;
  DWORD style;
  DWORD exStyle;
  int left, top, width, height;  // twips, in the client area
  HWND frmZorvik::*member;
};

// In tab order: the dialog manager moves the focus in the order in which the
// controls were created. The label comes last and takes no focus; the frame
// takes none either. Of the two option buttons only the checked one is a tab
// stop (the button itself moves WS_TABSTOP with the check), and the arrow
// keys move between them.
const std::array<ControlLayout, 8> kControls = {{
    {kIdTxtInFile, L"EDIT", L"", WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE,
     1200, 150, 2415, 315, &frmZorvik::txtInFile},
    {kIdBtnInFile, L"BUTTON", L"..", WS_TABSTOP | BS_PUSHBUTTON, 0, 3600, 150, 315, 315, &frmZorvik::btnInFile},
    {kIdFraProcMode, L"BUTTON", L"処理", BS_GROUPBOX, 0, kFrameLeft, kFrameTop, 2715, 765,
     &frmZorvik::fraProcMode},
    {kIdOptEncode, L"BUTTON", L"圧縮", WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, kFrameLeft + 450,
     kFrameTop + 300, 915, 315, &frmZorvik::optEncode},
    {kIdOptDecode, L"BUTTON", L"解凍", BS_AUTORADIOBUTTON, 0, kFrameLeft + 1650, kFrameTop + 300, 915, 315,
     &frmZorvik::optDecode},
    {kIdBtnExecute, L"BUTTON", L"実行", WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, 0, 1350, 1650, 1215, 315,
     &frmZorvik::btnExecute},
    {kIdBtnExit, L"BUTTON", L"終了", WS_TABSTOP | BS_PUSHBUTTON, 0, 2700, 1650, 1215, 315, &frmZorvik::btnExit},
    // Sized to its caption where the face needs more room (FitLabelToCaption).
    {kIdLblInFile, L"STATIC", L"入力ファイル", WS_GROUP | SS_LEFT | SS_NOPREFIX, 0, 150, 225, 915, 165,
     &frmZorvik::lblInFile},
}};

}  // namespace

frmZorvik::frmZorvik(CommonDialog* dialog) {
  if (dialog == nullptr) {
    ownDialog_ = std::make_unique<Win32CommonDialog>();
    dialog = ownDialog_.get();
  }
  cdlZorvik = dialog;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (!GetClassInfoExW(instance, kWindowClass, &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &frmZorvik::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_ZORVIK), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_ZORVIK), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);
  }

  const int dpi = ScreenDpi();
  RECT frame{0, 0, TwipsToPixels(kClientWidth, dpi), TwipsToPixels(kClientHeight, dpi)};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  // WM_CREATE creates the controls and runs Form_Load.
  CreateWindowExW(0, kWindowClass, L"Zorvik", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
}

frmZorvik::~frmZorvik() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  if (font_ != nullptr) DeleteObject(font_);
}

void frmZorvik::Show() {
  if (hwnd_ == nullptr) return;
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetFocus(txtInFile);
}

bool frmZorvik::HandleDialogKeys(MSG& msg) { return hwnd_ != nullptr && IsDialogMessageW(hwnd_, &msg); }

void frmZorvik::CreateControls() {
  const int dpi = ScreenDpi();
  font_ = CreateWindowFont(dpi);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const ControlLayout& layout : kControls) {
    // Right and bottom edges are converted as well, so that neighbours that
    // meet in twips meet in pixels at any dpi.
    const int x = TwipsToPixels(layout.left, dpi);
    const int y = TwipsToPixels(layout.top, dpi);
    const int width = TwipsToPixels(layout.left + layout.width, dpi) - x;
    const int height = TwipsToPixels(layout.top + layout.height, dpi) - y;
    HWND control = CreateWindowExW(layout.exStyle, layout.windowClass, layout.caption, WS_CHILD | WS_VISIBLE | layout.style,
                                   x, y, width, height, hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    this->*layout.member = control;
  }
  FitLabelToCaption(dpi);
  // No length limit of its own: the largest the control takes.
  SendMessageW(txtInFile, EM_SETLIMITTEXT, 0, 0);
  SendMessageW(optEncode, BM_SETCHECK, BST_CHECKED, 0);
}

// The label's box was drawn for "MS UI Gothic", whose kana are narrow. A
// stand-in face can need a few pixels more for 「入力ファイル」: the label then
// grows to its caption's extent, never past the text box. The label has no
// border, so nothing that shows moves.
void frmZorvik::FitLabelToCaption(int dpi) {
  HDC dc = GetDC(lblInFile);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, font_);
  wchar_t caption[64] = {};
  const int length = GetWindowTextW(lblInFile, caption, 64);
  SIZE extent{};
  const bool measured = GetTextExtentPoint32W(dc, caption, length, &extent);
  TEXTMETRICW metrics{};
  const bool lined = GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(lblInFile, dc);
  if (!measured || !lined) return;

  RECT box{};
  GetWindowRect(lblInFile, &box);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&box), 2);
  const int room = TwipsToPixels(kLabelRoomRight, dpi) - box.left;
  const int width = std::min(std::max<int>(box.right - box.left, extent.cx), room);
  const int height = std::max<int>(box.bottom - box.top, metrics.tmHeight);
  SetWindowPos(lblInFile, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void frmZorvik::Form_Load() {
  GStr_ProcName = "Form_Load";
  SendMessageW(optEncode, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(optDecode, BM_SETCHECK, BST_UNCHECKED, 0);
  GNum_ProcMode = kModeEncode;
}

void frmZorvik::optEncode_Click() {
  GStr_ProcName = "optEncode_Click";
  GNum_ProcMode = kModeEncode;
}

void frmZorvik::optDecode_Click() {
  GStr_ProcName = "optDecode_Click";
  GNum_ProcMode = kModeDecode;
}

namespace {

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return Narrow(text);
}

// Puts text into the input box with the caret at its end, so that the box
// shows the end of a long path (the file name), as the Qt window's box does.
void SetInputText(HWND box, const std::string& text) {
  SetWindowTextW(box, Widen(text).c_str());
  const int length = GetWindowTextLengthW(box);
  SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

}  // namespace

void frmZorvik::btnInFile_Click() {
  GStr_ProcName = "btnInFile_Click";
  std::string path = TrimSpaces(WindowText(txtInFile));
  GSub_LoadCommonDialog(*cdlZorvik, path, FilterOfMode(GNum_ProcMode));
  SetInputText(txtInFile, path);
}

void frmZorvik::btnExecute_Click() {
  GStr_ProcName = "btnExecute_Click";
  ::zorvik::btnExecute_Click(WindowText(txtInFile));
}

void frmZorvik::TakeFile(const std::string& path) {
  RunHandler([this, &path] {
    GStr_ProcName = "TakeFile";
    SetInputText(txtInFile, path);
    const std::optional<std::int32_t> mode = ModeOfFile(path);
    if (!mode) return;
    // Selecting the other option runs its click handler, as a click does;
    // the one already selected selects nothing.
    const bool decode = *mode == kModeDecode;
    HWND option = decode ? optDecode : optEncode;
    if (SendMessageW(option, BM_GETCHECK, 0, 0) == BST_CHECKED) return;
    SendMessageW(decode ? optEncode : optDecode, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(option, BM_SETCHECK, BST_CHECKED, 0);
    if (decode) {
      optDecode_Click();
    } else {
      optEncode_Click();
    }
  });
}

// Of several files dropped at once, the first.
void frmZorvik::OnDropFiles(HDROP drop) {
  std::wstring first;
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
    first.resize(DragQueryFileW(drop, 0, nullptr, 0) + 1);
    first.resize(DragQueryFileW(drop, 0, first.data(), static_cast<UINT>(first.size())));
  }
  DragFinish(drop);
  if (!first.empty()) TakeFile(Narrow(first));
}

void frmZorvik::btnExit_Click() {
  GStr_ProcName = "btnExit_Click";
  DestroyWindow(hwnd_);
}

void frmZorvik::EndProgram() {
  programEnded_ = true;
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

template <typename Handler>
void frmZorvik::RunHandler(Handler&& handler) {
  if (programEnded_ || busy_) return;
  busy_ = true;
  const bool end = RunGuarded(handler);
  busy_ = false;
  if (end) EndProgram();
}

// A run does not yield to the window, so the window looks as it always does
// while it works: the busy cursor says that it does. The input that came in
// meanwhile is taken before each message box (the box's own loop would
// otherwise get it) and at the run's end: it is dropped, except that a click
// on 終了 ends the program once the run is over.
template <typename Body>
void frmZorvik::RunBusy(Body&& body) {
  running_ = true;
  quitAfterRun_ = false;
  HCURSOR normal = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
  SetBeforeMessageBox([this] { TakeInputOfRun(); });
  auto finish = [&] {
    SetBeforeMessageBox(nullptr);
    TakeInputOfRun();
    running_ = false;
    SetCursor(normal);
  };
  try {
    body();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (quitAfterRun_) btnExit_Click();
}

void frmZorvik::TakeInputOfRun() {
  MSG msg;
  auto take = [&](UINT first, UINT last) {
    while (PeekMessageW(&msg, nullptr, first, last, PM_REMOVE)) {
      const bool exitReleased =
          msg.hwnd == btnExit && (msg.message == WM_LBUTTONUP || (msg.message == WM_KEYUP && msg.wParam == VK_SPACE));
      if (exitReleased) quitAfterRun_ = true;
    }
  };
  take(WM_KEYFIRST, WM_KEYLAST);
  take(WM_MOUSEFIRST, WM_MOUSELAST);
  take(WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK);
}

void frmZorvik::OnCommand(int id, int code, HWND control) {
  if (control == nullptr || code != BN_CLICKED) return;
  // A click on 終了 that reaches the window during a run (through a message
  // box's loop) is kept for when the run is over; the rest wait for none.
  if (running_ && id == kIdBtnExit) {
    quitAfterRun_ = true;
    return;
  }
  switch (id) {
    case kIdOptEncode:
    case kIdOptDecode:
      // Clicked or moved to with the arrow keys; a click on the option that
      // is already selected selects nothing.
      if (SendMessageW(control, BM_GETCHECK, 0, 0) != BST_CHECKED) return;
      if (id == kIdOptEncode) RunHandler([this] { optEncode_Click(); });
      if (id == kIdOptDecode) RunHandler([this] { optDecode_Click(); });
      return;
    case kIdBtnInFile: RunHandler([this] { btnInFile_Click(); }); return;
    case kIdBtnExecute: RunHandler([this] { RunBusy([this] { btnExecute_Click(); }); }); return;
    case kIdBtnExit: RunHandler([this] { btnExit_Click(); }); return;
    default: return;
  }
}

LRESULT CALLBACK frmZorvik::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* window = static_cast<frmZorvik*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<frmZorvik*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return window->OnMessage(message, wParam, lParam);
}

LRESULT frmZorvik::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The class's icons as the window's own, where the title bar, the task
      // bar and WM_GETICON find them.
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, GetClassLongPtrW(hwnd_, GCLP_HICON));
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, GetClassLongPtrW(hwnd_, GCLP_HICONSM));
      CreateControls();
      SetDialogOwner(hwnd_);
      // Files dropped anywhere on the window, its controls included.
      DragAcceptFiles(hwnd_, TRUE);
      RunHandler([this] { Form_Load(); });
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_ACTIVATE:
      // The focus goes back to the control that had it.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd_, focus)) lastFocus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      SetFocus(lastFocus_ != nullptr && IsWindow(lastFocus_) ? lastFocus_ : txtInFile);
      return 0;
    case WM_SETCURSOR:
      // The busy cursor, over the window and its controls, while a run is
      // under way.
      if (running_) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // While a handler runs (a run, a message box, the file dialog) the
      // window takes no input: a close that reaches it through the box's or
      // the dialog's message loop is dropped.
      if (busy_) return 0;
      break;
    case WM_DESTROY:
      // Closing the window by any means unloads it, as the quit button does.
      programEnded_ = true;
      SetDialogOwner(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace zorvik::ui::win32
