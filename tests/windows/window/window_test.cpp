// Drives the Win32 window (zorvik.exe) from outside, as a user would, with
// window messages only: the window is found by its title, its controls by
// class and caption, buttons are pressed with BM_CLICK (posted, since the
// handler may block in a message box), texts are read with WM_GETTEXT, and a
// message box is a #32770 window whose text is its control 0xFFFF.
//
// Usage: zorvik-window-test PATH\TO\zorvik.exe [CASE]  (CASE: the name of
// one case in the table at the end; ctest runs each as a test of its own).
// ZORVIK_WINDOW_TEST_TRACE=1 prints each step's time.
// Each case copies the program into a fresh folder (its program folder, where
// an encode run writes) and starts it there.

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "ui/win32/window_metrics.h"

namespace {

using zorvik::support::ReadText;
using zorvik::support::RemoveAll;
using zorvik::support::WriteText;

// ---- Reporting ---------------------------------------------------------------

int g_failures = 0;
std::string g_case;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Line ends made visible, so that a report's CR LF shows in a failure.
std::string Shown(const std::wstring& text) {
  std::string out;
  for (char c : Utf8(text)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void Trace(const char* step) {
  if (std::getenv("ZORVIK_WINDOW_TEST_TRACE")) std::printf("    %8lu ms %s\n", GetTickCount(), step);
}

void Fail(const std::string& what) {
  ++g_failures;
  std::printf("  FAILED [%s] %s\n", g_case.c_str(), what.c_str());
  std::fflush(stdout);
}

bool Check(bool condition, const std::string& what) {
  if (!condition) Fail(what);
  return condition;
}

bool CheckText(const std::wstring& actual, const std::wstring& expected, const std::string& what) {
  return Check(actual == expected, what + ": \"" + Shown(actual) + "\", expected \"" + Shown(expected) + "\"");
}

// ---- Files -------------------------------------------------------------------

std::wstring g_program;  // the zorvik.exe under test

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A fresh folder for one case: the program's copy in it, and a folder 改造
// (a Japanese name, which travels through the window as UTF-16 and through
// the program as UTF-8) with the member files of an archive and their index
// file.
struct Workspace {
  std::wstring root;
  std::wstring program;

  Workspace() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    static int serial = 0;
    root = std::wstring(temp) + L"zorvik-window-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++serial);
    RemoveAll(root);
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW((root + L"\\改造").c_str(), nullptr);
    program = root + L"\\zorvik.exe";
    Check(CopyFileW(g_program.c_str(), program.c_str(), FALSE) != 0, "copy the program into " + Utf8(root));
    WriteText(root + L"\\改造\\DATA.000", "ABABABA");
    WriteText(root + L"\\改造\\DATA.001", "hello, world\n");
    WriteText(root + L"\\改造\\DATA.ls11", "DATA.nb6\r\nDATA.000\r\nDATA.001\r\n");
  }
  ~Workspace() { RemoveAll(root); }
  std::wstring operator/(const std::wstring& name) const { return root + L"\\" + name; }
};

// ---- Windows of another process ---------------------------------------------

// Waits for a condition that another process brings about: every step of
// the window answers within a few hundred milliseconds, so 30 seconds only
// keeps a broken program from hanging the test.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    Sleep(10);
  }
  return condition();
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// WM_GETTEXT, which the system carries across processes.
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  text.resize(copied);
  return text;
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

std::vector<HWND> TopLevelWindows(DWORD process, const wchar_t* windowClass) {
  struct Query {
    DWORD process;
    const wchar_t* windowClass;
    std::vector<HWND> found;
  } query{process, windowClass, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* q = reinterpret_cast<Query*>(data);
        if (ProcessOf(window) == q->process && IsWindowVisible(window) && ClassOf(window) == q->windowClass)
          q->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&query));
  return query.found;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A direct child of that class, and of that text unless text is null.
HWND ChildByClassAndText(HWND parent, const std::wstring& windowClass, const wchar_t* text) {
  for (HWND child : Children(parent)) {
    if (GetParent(child) == parent && lstrcmpiW(ClassOf(child).c_str(), windowClass.c_str()) == 0 &&
        (text == nullptr || TextOf(child) == text))
      return child;
  }
  return nullptr;
}

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void SetText(HWND control, const std::wstring& text) {
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool Checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// ---- The program under test ---------------------------------------------------

struct Controls {
  HWND window = nullptr;
  HWND lblInFile = nullptr, txtInFile = nullptr, btnInFile = nullptr, fraProcMode = nullptr;
  HWND optEncode = nullptr, optDecode = nullptr, btnExecute = nullptr, btnExit = nullptr;
};

class Program {
 public:
  // arguments: what follows the program's quoted name on its command line.
  explicit Program(const Workspace& workspace, const std::wstring& arguments = L"") {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + workspace.program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    // Under Wine on a loaded machine a process start now and then fails for
    // want of resources and succeeds a moment later: a few tries before the
    // case gives up, with the system's error code in the report.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      if (attempt > 0) Sleep(200 * attempt);
      started = CreateProcessW(workspace.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               workspace.root.c_str(), &startup, &info_);
      if (!started) startError = GetLastError();
    }
    if (!started) {
      Fail("cannot start " + Utf8(workspace.program) + " (error " + std::to_string(startError) + ")");
      return;
    }
    Trace("started");
    WaitForInputIdle(info_.hProcess, 30000);
    Trace("input idle");
    WaitFor([this] {
      for (HWND window : TopLevelWindows(info_.dwProcessId, zorvik::ui::win32::kWindowClass)) {
        if (TextOf(window) == L"Zorvik") c.window = window;
      }
      return c.window != nullptr;
    });
    Trace("window found");
    if (!Check(c.window != nullptr, "a window titled Zorvik appears")) return;
    c.lblInFile = ChildByClassAndText(c.window, L"Static", L"入力ファイル");
    c.txtInFile = ChildByClassAndText(c.window, L"Edit", nullptr);
    c.btnInFile = ChildByClassAndText(c.window, L"Button", L"..");
    c.fraProcMode = ChildByClassAndText(c.window, L"Button", L"処理");
    c.optEncode = ChildByClassAndText(c.window, L"Button", L"圧縮");
    c.optDecode = ChildByClassAndText(c.window, L"Button", L"解凍");
    c.btnExecute = ChildByClassAndText(c.window, L"Button", L"実行");
    c.btnExit = ChildByClassAndText(c.window, L"Button", L"終了");
    ready_ = Check(c.lblInFile && c.txtInFile && c.btnInFile && c.fraProcMode && c.optEncode && c.optDecode &&
                       c.btnExecute && c.btnExit,
                   "every control is there, with its caption");
  }

  ~Program() {
    if (info_.hProcess == nullptr) return;
    if (!Ended()) {
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }

  bool ready() const { return ready_; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE process() const { return info_.hProcess; }
  bool Ended() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0; }
  bool WaitForEnd() const { return WaitFor([this] { return Ended(); }); }
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

  Controls c;

 private:
  PROCESS_INFORMATION info_{};
  bool ready_ = false;
};

// ---- Message boxes -------------------------------------------------------------

struct Box {
  HWND window = nullptr;
  std::wstring title, text;
  int buttons = 0;  // push buttons on the box
  HWND ok = nullptr, yes = nullptr, no = nullptr;
  HWND icon = nullptr;  // the static control that shows the icon
};

// A message box is a dialog (#32770) with its text in control 0xFFFF; the open
// dialog is one too, but has no such control.
std::optional<Box> FindMessageBox(DWORD process) {
  for (HWND window : TopLevelWindows(process, L"#32770")) {
    HWND text = GetDlgItem(window, 0xFFFF);
    if (text == nullptr) continue;
    Box box;
    box.window = window;
    box.title = TextOf(window);
    box.text = TextOf(text);
    box.ok = GetDlgItem(window, IDOK);
    box.yes = GetDlgItem(window, IDYES);
    box.no = GetDlgItem(window, IDNO);
    for (HWND child : Children(window)) {
      const LONG style = GetWindowLongW(child, GWL_STYLE);
      if (lstrcmpiW(ClassOf(child).c_str(), L"Button") == 0 && IsWindowVisible(child)) ++box.buttons;
      if (lstrcmpiW(ClassOf(child).c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
        box.icon = child;
    }
    return box;
  }
  return std::nullopt;
}

std::optional<Box> WaitForMessageBox(const Program& program) {
  std::optional<Box> box;
  WaitFor([&] { return (box = FindMessageBox(program.id())).has_value() || program.Ended(); });
  Check(box.has_value(), "a message box appears");
  return box;
}

// The pixels of an area: of the screen (source nullptr), or of an icon drawn
// on the given background.
std::vector<COLORREF> Pixels(const RECT& area, HICON icon, COLORREF background) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  std::vector<COLORREF> pixels;
  if (width <= 0 || height <= 0) return pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (icon == nullptr) {
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  } else {
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, width, height};
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(memory, x, y));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

long Distance(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
  long sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    sum += std::abs(GetRValue(a[i]) - GetRValue(b[i])) + std::abs(GetGValue(a[i]) - GetGValue(b[i])) +
           std::abs(GetBValue(a[i]) - GetBValue(b[i]));
  }
  return sum;
}

// Which of the three styles' icons a message box shows, told by its pixels
// on the screen (an icon handle of another process cannot be read): the
// style whose system icon, drawn on the box's background, is closest to
// them. 0 while none is clearly closest (the box is not painted yet).
int IconStyleOnScreen(HWND iconControl) {
  RECT area{};
  GetWindowRect(iconControl, &area);
  area.right = std::min<LONG>(area.right, area.left + GetSystemMetrics(SM_CXICON));
  area.bottom = std::min<LONG>(area.bottom, area.top + GetSystemMetrics(SM_CYICON));
  const std::vector<COLORREF> shown = Pixels(area, nullptr, 0);
  if (shown.empty()) return 0;
  const struct {
    int style;
    LPCWSTR icon;
  } kinds[] = {{MB_ICONHAND, IDI_HAND}, {MB_ICONEXCLAMATION, IDI_EXCLAMATION}, {MB_ICONINFORMATION, IDI_ASTERISK}};
  int best = 0;
  long bestDistance = LONG_MAX, secondDistance = LONG_MAX;
  for (const auto& kind : kinds) {
    // Every system icon leaves its corner transparent.
    const long d = Distance(shown, Pixels(area, LoadIconW(nullptr, kind.icon), shown.front()));
    if (d < bestDistance) {
      secondDistance = bestDistance;
      bestDistance = d;
      best = kind.style;
    } else if (d < secondDistance) {
      secondDistance = d;
    }
  }
  return bestDistance * 4 < secondDistance ? best : 0;
}

// Checks the box that a step shows: its text, title, number of buttons and
// icon, and that it is modal to the window. Nothing when no box appears.
std::optional<Box> ExpectBox(const Program& program, const Controls& c, const std::wstring& text, int style,
                             const std::wstring& title, int buttons) {
  Trace("waiting for a box");
  const std::optional<Box> box = WaitForMessageBox(program);
  Trace("box found");
  if (!box) return box;
  CheckText(box->text, text, "message text");
  CheckText(box->title, title, "message title");
  Check(box->buttons == buttons, "the box has " + std::to_string(buttons) + " button(s), not " +
                                     std::to_string(box->buttons));
  int shown = 0;
  if (box->icon != nullptr) WaitFor([&] { return (shown = IconStyleOnScreen(box->icon)) != 0; });
  Check(shown == style, "the icon of style " + std::to_string(style) + " (shown: " + std::to_string(shown) + ")");
  Check(GetWindow(box->window, GW_OWNER) == c.window, "the box is owned by the window");
  Check(!IsWindowEnabled(c.window), "the window takes no input while the box is open");
  Trace("box checked");
  return box;
}

// What a click on a button of the box sends to it (a posted BM_CLICK makes
// Wine's box wait about two seconds before it closes); then waits until the
// box is gone.
void PressBoxButton(const Box& box, int id, HWND button) {
  PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  Check(WaitFor([&] { return !IsWindow(box.window); }), "the box closes on button " + std::to_string(id));
  Trace("box closed");
}

// Checks the box that a step shows, presses its OK button and waits until it
// is gone.
void ExpectMessage(const Program& program, const Controls& c, const std::wstring& text, int style,
                   const std::wstring& title) {
  const std::optional<Box> box = ExpectBox(program, c, text, style, title, 1);
  if (!box || !Check(box->ok != nullptr, "the box's one button is OK")) return;
  PressBoxButton(*box, IDOK, box->ok);
}

// The window's question: Yes and No (in Japanese) with the exclamation icon,
// titled 確認. answer: IDYES or IDNO presses that button; IDCANCEL presses
// the Escape key in the box.
void ExpectQuestion(const Program& program, const Controls& c, const std::wstring& text, int answer) {
  const std::optional<Box> box = ExpectBox(program, c, text, MB_ICONEXCLAMATION, L"確認", 2);
  if (!box || !Check(box->yes != nullptr && box->no != nullptr, "the box's buttons are Yes and No")) return;
  const std::wstring yes = TextOf(box->yes), no = TextOf(box->no);
  Check(yes.rfind(L"はい", 0) == 0 && no.rfind(L"いいえ", 0) == 0,
        "the buttons read はい and いいえ: \"" + Utf8(yes) + "\", \"" + Utf8(no) + "\"");
  if (answer == IDYES) PressBoxButton(*box, IDYES, box->yes);
  if (answer == IDNO) PressBoxButton(*box, IDNO, box->no);
  if (answer == IDCANCEL) {
    // The key as the box's message loop gets it, on its focused button.
    HWND focus = GetDlgItem(box->window, IDYES);
    PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    Check(WaitFor([&] { return !IsWindow(box->window); }), "the box closes on Escape");
  }
}

bool StaysOpen(const Program& program) {
  Sleep(50);  // room for a wrong end to happen
  return !program.Ended() && IsWindow(program.c.window) && IsWindowVisible(program.c.window) &&
         IsWindowEnabled(program.c.window) && !FindMessageBox(program.id());
}

// ---- The cases -------------------------------------------------------------------

// The window's client area and every control's place: the twips of the
// layout in pixels at dpi.
void CheckLayout(const Controls& c, int dpi) {
  auto px = [dpi](int twips) { return zorvik::ui::win32::TwipsToPixels(twips, dpi); };

  RECT client{};
  GetClientRect(c.window, &client);
  Check(client.right == px(4080) && client.bottom == px(2130),
        "client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  const struct {
    const char* name;
    HWND control;
    int left, top, width, height;
  } layout[] = {
      {"txtInFile", c.txtInFile, 1200, 150, 2415, 315},   {"btnInFile", c.btnInFile, 3600, 150, 315, 315},
      {"fraProcMode", c.fraProcMode, 1200, 600, 2715, 765}, {"optEncode", c.optEncode, 1200 + 450, 600 + 300, 915, 315},
      {"optDecode", c.optDecode, 1200 + 1650, 600 + 300, 915, 315}, {"btnExecute", c.btnExecute, 1350, 1650, 1215, 315},
      {"btnExit", c.btnExit, 2700, 1650, 1215, 315},       {"lblInFile", c.lblInFile, 150, 225, 915, 165},
  };
  for (const auto& row : layout) {
    RECT box{};
    GetWindowRect(row.control, &box);
    MapWindowPoints(nullptr, c.window, reinterpret_cast<POINT*>(&box), 2);
    const bool label = row.control == c.lblInFile;
    // The label may grow to fit its caption, up to the text box.
    const bool sizeFits = label ? box.right >= px(row.left + row.width) && box.right <= px(1200) &&
                                      box.bottom >= px(row.top + row.height) && box.bottom <= px(600)
                                : box.right == px(row.left + row.width) && box.bottom == px(row.top + row.height);
    Check(box.left == px(row.left) && box.top == px(row.top) && sizeFits,
          std::string(row.name) + " at " + std::to_string(box.left) + "," + std::to_string(box.top) + " " +
              std::to_string(box.right - box.left) + "x" + std::to_string(box.bottom - box.top));
  }

}

// The window as it first appears: its size and every control's place in
// twips at the screen's DPI, the captions, the start mode and the tab order.
void InitialState() {
  Workspace w;
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;
  const int dpi = zorvik::ui::win32::ScreenDpi();
  CheckLayout(c, dpi);
  // The icon and the manifest are resources of the program; another
  // process cannot ask the window for its icon handle.
  if (HMODULE image = LoadLibraryExW(w.program.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {
    HICON icon = static_cast<HICON>(LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    Check(icon != nullptr, "the program carries its 32 x 32 icon");
    if (icon != nullptr) DestroyIcon(icon);
    // The icon's directory entry: 32 x 32 pixels, 16 colours.
    if (HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON)) {
      const auto* entry = static_cast<const BYTE*>(LockResource(LoadResource(image, group))) + 6;
      Check(SizeofResource(image, group) >= 20 && entry[0] == 32 && entry[1] == 32 && entry[2] == 16,
            "the icon is 32 x 32 pixels in 16 colours");
    } else {
      Fail("the program has no icon directory");
    }
    Check(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) != nullptr, "the program carries its manifest");
    FreeLibrary(image);
  } else {
    Fail("cannot read the program's resources");
  }
  Check((GetWindowLongW(c.window, GWL_STYLE) & WS_THICKFRAME) == 0, "the window's size is fixed");

  // The caption fits the label in the face the window chose: a fixed-pitch
  // stand-in would cut 「入力ファイル」 short.
  HFONT font = zorvik::ui::win32::CreateWindowFont(dpi);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, L"入力ファイル", 6, &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  RECT label{};
  GetClientRect(c.lblInFile, &label);
  Check(extent.cx <= label.right, "「入力ファイル」 (" + std::to_string(extent.cx) + " px) fits the label (" +
                                      std::to_string(label.right) + " px)");
  Check((metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0,  // set means variable pitch
        "the window's face " + Utf8(zorvik::ui::win32::WindowFontFace()) + " is proportional");

  Check(Checked(c.optEncode) && !Checked(c.optDecode), "圧縮 is selected at the start");
  CheckText(TextOf(c.txtInFile), L"", "the input box at the start");
  Check((GetWindowLongW(c.fraProcMode, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX, "処理 is a frame");
  for (HWND option : {c.optEncode, c.optDecode})
    Check((GetWindowLongW(option, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON, "the options are option buttons");
  for (HWND button : {c.btnInFile, c.btnExecute, c.btnExit})
    Check((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_PUSHBUTTON, "no button is the default button");

  // Tab order: the input box, the browse button, the selected option, the
  // run button, the quit button, and round again; the label and the frame
  // take no focus.
  auto tabCycle = [&](HWND option) {
    const HWND expected[] = {c.btnInFile, option, c.btnExecute, c.btnExit, c.txtInFile};
    HWND at = c.txtInFile;
    for (HWND next : expected) {
      at = GetNextDlgTabItem(c.window, at, FALSE);
      if (!Check(at == next, "tab order: \"" + Utf8(TextOf(at)) + "\" where \"" + Utf8(TextOf(next)) + "\" was due"))
        return;
    }
  };
  tabCycle(c.optEncode);

  // The keys themselves, through the window's message loop: Tab walks the
  // same order, starting in the input box; Enter in the input box runs
  // nothing (no default button); an arrow key on the selected option selects
  // the other one.
  auto focus = [&] {
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    return GetGUIThreadInfo(GetWindowThreadProcessId(c.window, nullptr), &thread) ? thread.hwndFocus : nullptr;
  };
  auto key = [](HWND target, UINT vk) {
    PostMessageW(target, WM_KEYDOWN, vk, 1);
    PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
  };
  Check(WaitFor([&] { return focus() == c.txtInFile; }), "the input box has the focus at the start");
  key(c.txtInFile, VK_RETURN);
  Check(StaysOpen(p), "Enter in the input box runs nothing");
  for (HWND next : {c.btnInFile, c.optEncode, c.btnExecute, c.btnExit, c.txtInFile}) {
    key(focus(), VK_TAB);
    if (!Check(WaitFor([&] { return focus() == next; }), "Tab moves the focus to \"" + Utf8(TextOf(next)) + "\""))
      break;
  }
  for (int i = 0; i < 2; ++i) key(focus(), VK_TAB);
  Check(WaitFor([&] { return focus() == c.optEncode; }), "Tab reaches the selected option");
  key(c.optEncode, VK_RIGHT);
  Check(WaitFor([&] { return focus() == c.optDecode && Checked(c.optDecode) && !Checked(c.optEncode); }),
        "the arrow key selects 解凍");
  key(c.optDecode, VK_LEFT);
  Check(WaitFor([&] { return focus() == c.optEncode && Checked(c.optEncode); }), "and back to 圧縮");

  // Switching the mode keeps the input box as it is, and the selected option
  // is the one the tab key reaches.
  SetText(c.txtInFile, L"  C:\\games\\DATA.nb6");
  Click(c.optDecode);
  Check(WaitFor([&] { return Checked(c.optDecode); }) && !Checked(c.optEncode), "解凍 is selected on a click");
  tabCycle(c.optDecode);
  CheckText(TextOf(c.txtInFile), L"  C:\\games\\DATA.nb6", "the input box after a mode switch");

  Click(c.btnExit);
  Check(p.WaitForEnd(), "the quit button ends the program");
  Check(p.ExitCode() == 0, "exit code 0");
}

// The same layout at 144 dots per inch: Wine's screen resolution, which a
// program reads when it starts, is set for the one start and put back.
void LayoutAtHighDpi() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
    std::printf("  (skipped: the screen's resolution is set only under Wine)\n");
    return;
  }
  const wchar_t* key = L"System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts";
  DWORD old = 96, size = sizeof old;
  RegGetValueW(HKEY_LOCAL_MACHINE, key, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &old, &size);
  const DWORD dpi = 144;
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
  Workspace w;
  std::optional<Program> p;
  p.emplace(w);
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"LogPixels", REG_DWORD, &old, sizeof old);
  if (!p->ready()) return;
  CheckLayout(p->c, static_cast<int>(dpi));
  Click(p->c.btnExit);
  Check(p->WaitForEnd(), "the quit button ends the program");
}

// An encode run and then a decode run in the same session, each to its
// completion message; the window stays open after both.
void EncodeThenDecode() {
  Workspace w;
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;

  // Encode mode is the start mode; the typed path's spaces are trimmed.
  SetText(c.txtInFile, L"  " + (w / L"改造\\DATA.ls11") + L"  ");
  Click(c.btnExecute);
  // A close while the box is open is input the window does not take.
  if (WaitForMessageBox(p)) PostMessageW(c.window, WM_CLOSE, 0, 0);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  Check(StaysOpen(p), "the window stays open after the encode run");
  const std::optional<std::string> archive = ReadText(w / L"DATA.nb6");
  // The archive goes into the program's folder: header, dictionary, two
  // entries, four zero bytes, then the streams.
  if (Check(archive.has_value(), "the archive is written into the program's folder"))
    Check(archive->size() > 16 + 256 + 24 + 4 && archive->compare(0, 4, "LS11") == 0, "the archive starts LS11");

  Click(c.optDecode);
  Check(WaitFor([&] { return Checked(c.optDecode); }), "解凍 is selected");
  SetText(c.txtInFile, w / L"DATA.nb6");
  Click(c.btnExecute);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  Check(StaysOpen(p), "the window stays open after the decode run");
  const struct {
    const wchar_t* name;
    const char* bytes;
  } files[] = {
      {L"DATA\\DATA.000", "ABABABA"},
      {L"DATA\\DATA.001", "hello, world\n"},
      {L"DATA\\DATA.ls11", "DATA.nb6\r\nDATA.000\r\nDATA.001\r\n"},
  };
  for (const auto& file : files) {
    const std::optional<std::string> bytes = ReadText(w / file.name);
    Check(bytes && *bytes == file.bytes, "the decode run writes " + Utf8(file.name) + " as it was");
  }
  PostMessageW(c.window, WM_CLOSE, 0, 0);
  Check(p.WaitForEnd(), "closing the window ends the program");
}

// Input errors: a message, nothing written, and the window stays open for
// the next try.
void InputErrors() {
  Workspace w;
  WriteText(w / L"改造\\NOEXT", "no extension");
  WriteText(w / L"改造\\UP.ls11", "..\\OUT.nb6\r\nDATA.000\r\n");
  WriteText(w / L"改造\\SELF.ls11", "zorvik.exe\r\nDATA.000\r\n");
  WriteText(w / L"改造\\한국.nb6", "an archive's name that code page 932 cannot hold");
  const struct {
    const char* name;
    bool decode;
    std::wstring typed;
    std::wstring message;
  } cases[] = {
      {"empty", false, L"", L"入力ファイル名が入力されていません。"},
      {"spaces only", true, L"   ", L"入力ファイル名が入力されていません。"},
      {"missing file", true, w / L"none.nb6", L"指定されたファイルは存在しません。"},
      {"folder", false, w / L"改造", L"指定されたファイルは存在しません。"},
      {"no extension to cut in decode mode", true, w / L"改造\\NOEXT", L"拡張子のないファイルは解凍できません。"},
      {"line 1 not a file name", false, w / L"改造\\UP.ls11", L"インデックスファイルの1行目がファイル名ではありません。"},
      {"line 1 names the program", false, w / L"改造\\SELF.ls11",
       L"インデックスファイルの1行目がプログラムのファイルを指しています。プログラムは上書きできません。"},
      {"a name the index file's code page cannot hold", true, w / L"改造\\한국.nb6",
       L"ファイル名にコード ページ 932 で表せない文字があるため、インデックスファイルを書けません。"},
  };
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;
  const std::string whole = g_case;
  for (const auto& row : cases) {
    g_case = whole + ": " + row.name;
    Click(row.decode ? c.optDecode : c.optEncode);
    WaitFor([&] { return Checked(row.decode ? c.optDecode : c.optEncode); });
    SetText(c.txtInFile, row.typed);
    Click(c.btnExecute);
    ExpectMessage(p, c, row.message, MB_ICONEXCLAMATION, L"入力エラー");
    if (!Check(StaysOpen(p), "the window stays open")) return;
  }
  g_case = whole;
  Check(!Exists(w / L"改造\\NOEXT.ls11") && !Exists(w / L"DATA.nb6") && !Exists(w / L"OUT.nb6") &&
            !Exists(w / L"改造\\한국"),
        "nothing is written");
  Check(ReadText(w.program) == ReadText(g_program), "the program is as it was");
  Click(c.btnExit);
  Check(p.WaitForEnd(), "the quit button ends the program");
}

// A failure report, or the missing-file message of a road, ends the program
// once it has been closed: no completion message follows.
void FailuresEndTheProgram() {
  const struct {
    const char* name;
    bool decode;
    const wchar_t* input;
    std::wstring message;
    int style;
    std::wstring title;
  } cases[] = {
      {"archive shorter than its dictionary", true, L"改造\\BROKEN.nb6",
       L"予期せぬエラーが発生しました。\r\nインデックスが有効範囲にありません。\r\nSub_SetHeaderDict\r\n", MB_ICONHAND,
       L"予期せぬエラー"},
      {"member file missing", false, L"改造\\GAME.ls11", L"指定されたファイルは存在しません。", MB_ICONEXCLAMATION,
       L"入力エラー"},
  };
  const std::string whole = g_case;
  for (const auto& row : cases) {
    g_case = whole + ": " + row.name;
    Workspace w;
    WriteText(w / L"改造\\BROKEN.nb6", std::string("LS11") + std::string(96, '\0'));
    WriteText(w / L"改造\\GAME.ls11", "OUT.nb6\r\nGAME.000\r\nGAME.001\r\n");
    WriteText(w / L"改造\\GAME.000", "only the first");
    Program p(w);
    if (!p.ready()) continue;
    const Controls& c = p.c;
    if (row.decode) {
      Click(c.optDecode);
      WaitFor([&] { return Checked(c.optDecode); });
    }
    SetText(c.txtInFile, w / row.input);
    Click(c.btnExecute);
    ExpectMessage(p, c, row.message, row.style, row.title);
    Check(p.WaitForEnd(), "the program ends when the message is closed");
    Check(!FindMessageBox(p.id()), "no completion message");
    Check(p.ExitCode() == 0, "exit code 0");
    Check(!Exists(w / L"OUT.nb6") && !Exists(w / L"改造\\BROKEN"), "nothing is written");
  }
  g_case = whole;
}

// ---- Files handed to the window -------------------------------------------------

void CheckMode(const Controls& c, bool decode, const std::string& what) {
  Check(Checked(c.optDecode) == decode && Checked(c.optEncode) == !decode,
        what + ": " + (decode ? "解凍" : "圧縮") + " is selected");
}

// A file named on the command line, as Explorer passes one dragged onto the
// program's icon or opened with it: its path in the input box, its mode by
// its extension, and nothing runs until 実行.
void CommandLine() {
  Workspace w;
  const std::wstring index = w / L"改造\\DATA.ls11";
  const std::wstring archive = w / L"DATA.nb6";  // what the encode row writes
  const struct {
    const char* name;
    std::wstring arguments;
    std::wstring text;  // the input box at the start
    bool decode;
    bool run;  // 実行, which completes
  } rows[] = {
      {"no argument: the start of today", L"", L"", false, false},
      {".ls11, quoted, in a Japanese folder", L"\"" + index + L"\"", index, false, true},
      {".nb6", L"\"" + archive + L"\"", archive, true, true},
      {".N6P in capitals", w / L"GAME.N6P", w / L"GAME.N6P", true, false},
      {"another extension keeps the start mode", w / L"notes.txt", w / L"notes.txt", false, false},
      {"two files: the first", L"\"" + archive + L"\" \"" + index + L"\"", archive, true, false},
  };
  const std::string whole = g_case;
  for (const auto& row : rows) {
    g_case = whole + ": " + row.name;
    Program p(w, row.arguments);
    if (!p.ready()) continue;
    const Controls& c = p.c;
    CheckText(TextOf(c.txtInFile), row.text, "the input box");
    CheckMode(c, row.decode, "the mode");
    Check(StaysOpen(p), "nothing runs at the start");
    if (row.run) {
      Click(c.btnExecute);
      ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
    }
    Click(c.btnExit);
    Check(p.WaitForEnd(), "the quit button ends the program");
  }
  g_case = whole;
  Check(Exists(archive) && Exists(w / L"DATA\\DATA.001"), "the runs wrote the archive and its extraction");
}

// What the shell sends for files dropped onto a window that accepts them
// (DragAcceptFiles): WM_DROPFILES with a DROPFILES block of wide names, each
// ended by a NUL, and one NUL more. The block must be in the receiving
// process, where the handle is read as the block's address.
void DropFiles(const Program& p, const std::vector<std::wstring>& files) {
  std::wstring names;
  for (const std::wstring& file : files) names += file + L'\0';
  names += L'\0';
  DROPFILES header{};
  header.pFiles = sizeof header;
  header.pt = {20, 20};
  header.fWide = TRUE;
  std::string block(sizeof header + names.size() * sizeof(wchar_t), '\0');
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + sizeof header, names.data(), names.size() * sizeof(wchar_t));
  void* remote = VirtualAllocEx(p.process(), nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!Check(remote != nullptr && WriteProcessMemory(p.process(), remote, block.data(), block.size(), nullptr),
             "the drop's block is written into the program"))
    return;
  PostMessageW(p.c.window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

// Files dropped onto the window: the first one's path in the input box, its
// mode by its extension, and nothing runs.
void Drops() {
  Workspace w;
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;
  Check((GetWindowLongW(c.window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0, "the window accepts dropped files");
  const struct {
    const char* name;
    bool decodeBefore;
    std::vector<std::wstring> files;
    bool decode;
  } rows[] = {
      {".nb6 selects 解凍", false, {w / L"改造\\DATA.nb6"}, true},
      {".ls11 selects 圧縮", true, {w / L"改造\\DATA.ls11"}, false},
      {".n6p selects 解凍", false, {w / L"改造\\GAME.n6p"}, true},
      {"another extension keeps 解凍", true, {w / L"改造\\DATA.000"}, true},
      {"another extension keeps 圧縮", false, {w / L"改造\\DATA.000"}, false},
      {"several: the first", false, {w / L"改造\\DATA.ls11", w / L"改造\\DATA.nb6"}, false},
      {"several: the first, an archive", false, {w / L"改造\\DATA.nb6", w / L"改造\\DATA.ls11"}, true},
  };
  const std::string whole = g_case;
  for (const auto& row : rows) {
    g_case = whole + ": " + row.name;
    HWND before = row.decodeBefore ? c.optDecode : c.optEncode;
    Click(before);
    WaitFor([&] { return Checked(before); });
    SetText(c.txtInFile, L"typed before");
    DropFiles(p, row.files);
    Check(WaitFor([&] { return TextOf(c.txtInFile) == row.files.front(); }),
          "the input box shows the first file: \"" + Utf8(TextOf(c.txtInFile)) + "\"");
    CheckMode(c, row.decode, "the mode");
    if (!Check(StaysOpen(p), "nothing runs on a drop")) return;
  }
  g_case = whole;
  Check(!Exists(w / L"改造\\DATA") && !Exists(w / L"DATA.nb6"), "nothing is written");
  Click(c.btnExit);
  Check(p.WaitForEnd(), "the quit button ends the program");
}

// Extracting again over member files edited since: the window asks first;
// No and Escape write nothing and leave the window open, Yes goes on. The
// same bytes again ask nothing.
void QuestionBeforeReplacingEdits() {
  Workspace w;
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;
  SetText(c.txtInFile, w / L"改造\\DATA.ls11");
  Click(c.btnExecute);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  Click(c.optDecode);
  WaitFor([&] { return Checked(c.optDecode); });
  SetText(c.txtInFile, w / L"DATA.nb6");
  Click(c.btnExecute);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");

  const std::wstring member = w / L"DATA\\DATA.001";
  WriteText(member, "hello, edited\n");
  const struct {
    const char* name;
    int answer;
  } refusals[] = {{"No", IDNO}, {"Escape", IDCANCEL}};
  const std::string whole = g_case;
  for (const auto& row : refusals) {
    g_case = whole + ": " + row.name;
    Click(c.btnExecute);
    ExpectQuestion(p, c, L"展開先のファイルのうち1個が変更されています。上書きしますか？", row.answer);
    if (!Check(StaysOpen(p), "the window stays open, with no completion message")) return;
    Check(ReadText(member) == std::optional<std::string>("hello, edited\n"), "the edited file is kept");
  }
  g_case = whole + ": Yes";
  Click(c.btnExecute);
  ExpectQuestion(p, c, L"展開先のファイルのうち1個が変更されています。上書きしますか？", IDYES);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  Check(ReadText(member) == std::optional<std::string>("hello, world\n"), "Yes writes the member again");
  g_case = whole + ": the same bytes";
  Click(c.btnExecute);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  g_case = whole;
  Click(c.btnExit);
  Check(p.WaitForEnd(), "the quit button ends the program");
}

// ---- The file-open dialog ----------------------------------------------------------

// The open dialog: a #32770 of the process with the file-type box cmb1.
HWND FindOpenDialog(DWORD process) {
  for (HWND window : TopLevelWindows(process, L"#32770")) {
    if (GetDlgItem(window, 0x470) != nullptr) return window;  // cmb1
  }
  return nullptr;
}

std::wstring ComboSelection(HWND combo) {
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return L"<none>";
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) return L"<none>";
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The file name field: the combo box cmb13 of the explorer-style dialog, or
// the edit field edt1 of the older one.
HWND FileNameField(HWND dialog) {
  if (HWND combo = GetDlgItem(dialog, 0x47C)) return combo;
  return GetDlgItem(dialog, 0x480);
}

HWND OpenTheDialog(const Program& p) {
  Click(p.c.btnInFile);
  HWND dialog = nullptr;
  WaitFor([&] { return (dialog = FindOpenDialog(p.id())) != nullptr || p.Ended(); });
  Check(dialog != nullptr, "the open dialog appears");
  return dialog;
}

void CloseTheDialog(HWND dialog, int button) {
  Click(GetDlgItem(dialog, button));
  Check(WaitFor([&] { return !IsWindow(dialog); }), "the dialog closes");
}

// Browse: the filter of the mode, an empty file name field, the folder of the
// typed path; cancel leaves the trimmed path and shows nothing; a choice
// fills the input box with the chosen file's full path.
void FileDialog() {
  Workspace w;
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;
  const std::wstring typed = w / L"改造\\DATA.ls11";

  SetText(c.txtInFile, L"  " + typed);
  HWND dialog = OpenTheDialog(p);
  if (dialog == nullptr) return;
  CheckText(ComboSelection(GetDlgItem(dialog, 0x470)), L"LS11ファイル (*.ls11)", "the encode filter");
  CheckText(TextOf(FileNameField(dialog)), L"", "the file name field");
  CheckText(ComboSelection(GetDlgItem(dialog, 0x471)), L"改造", "the dialog opens in the typed path's folder");
  Check(GetWindow(dialog, GW_OWNER) == c.window && !IsWindowEnabled(c.window), "the dialog is modal to the window");
  CloseTheDialog(dialog, IDCANCEL);
  Check(StaysOpen(p), "cancel shows no message");
  CheckText(TextOf(c.txtInFile), typed, "cancel leaves the typed path without its spaces");

  // A name typed into the field and opened: its full path in the input box.
  SetText(c.txtInFile, L"");
  dialog = OpenTheDialog(p);
  if (dialog == nullptr) return;
  CheckText(ComboSelection(GetDlgItem(dialog, 0x471)), L"改造", "an empty path keeps the previous folder");
  SetText(FileNameField(dialog), L"DATA.ls11");
  CloseTheDialog(dialog, IDOK);
  Check(StaysOpen(p), "a choice shows no message");
  CheckText(TextOf(c.txtInFile), typed, "the chosen file's full path");
  // Browsing leaves the current folder where it was: a bare name still
  // means a file of the program's start folder, not of the folder browsed.
  SetText(c.txtInFile, L"DATA.ls11");
  Click(c.btnExecute);
  ExpectMessage(p, c, L"指定されたファイルは存在しません。", MB_ICONEXCLAMATION, L"入力エラー");
  SetText(c.txtInFile, typed);

  // A hidden file that exists is not an ordinary file: a message, and the
  // dialog comes back.
  WriteText(w / L"改造\\HIDDEN.ls11", "x");
  SetFileAttributesW((w / L"改造\\HIDDEN.ls11").c_str(), FILE_ATTRIBUTE_HIDDEN);
  dialog = OpenTheDialog(p);
  if (dialog == nullptr) return;
  SetText(FileNameField(dialog), L"HIDDEN.ls11");
  CloseTheDialog(dialog, IDOK);
  ExpectMessage(p, c, L"指定されたファイルは存在しません。", MB_ICONEXCLAMATION, L"ファイル選択");
  HWND again = nullptr;
  Check(WaitFor([&] { return (again = FindOpenDialog(p.id())) != nullptr; }), "the dialog comes back");
  if (again == nullptr) return;
  CheckText(TextOf(FileNameField(again)), L"", "the file name field, empty again");
  CloseTheDialog(again, IDCANCEL);
  CheckText(TextOf(c.txtInFile), typed, "the path stays after the hidden file");

  Click(c.optDecode);
  WaitFor([&] { return Checked(c.optDecode); });
  dialog = OpenTheDialog(p);
  if (dialog == nullptr) return;
  CheckText(ComboSelection(GetDlgItem(dialog, 0x470)), L"天翔記LS11圧縮ファイル (*.nb6;*.n6p)", "the decode filter");
  CloseTheDialog(dialog, IDCANCEL);
  CheckText(TextOf(c.txtInFile), typed, "cancel leaves the path");

  Click(c.btnExit);
  Check(p.WaitForEnd(), "the quit button ends the program");
}

// Under Wine with no window manager (Xvfb), hiding a managed window waits
// two seconds for a manager that never answers. The program under test runs
// unmanaged instead: Wine's per-program setting, for zorvik.exe only.
void RunUnmanagedUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return;
  const wchar_t value[] = L"N";
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\zorvik.exe\\X11 Driver", L"Managed", REG_SZ,
                  value, sizeof value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: zorvik-window-test PATH\\TO\\zorvik.exe [CASE]\n");
    return 2;
  }
  // Pixels as the program sees them: it is DPI-aware too.
  SetProcessDPIAware();
  RunUnmanagedUnderWine();
  wchar_t full[MAX_PATH];
  GetFullPathNameW(argv[1], MAX_PATH, full, nullptr);
  g_program = full;

  const struct {
    const char* name;
    void (*run)();
  } cases[] = {
      {"initial state", InitialState},
      {"layout at 144 dpi", LayoutAtHighDpi},
      {"encode then decode", EncodeThenDecode},
      {"input errors", InputErrors},
      {"failures end the program", FailuresEndTheProgram},
      {"file dialog", FileDialog},
      {"command line", CommandLine},
      {"drops", Drops},
      {"question before replacing edits", QuestionBeforeReplacingEdits},
  };
  const std::string only = argc == 3 ? Utf8(argv[2]) : std::string();
  if (!only.empty() && std::none_of(std::begin(cases), std::end(cases), [&](const auto& test) { return only == test.name; })) {
    std::fprintf(stderr, "zorvik-window-test: no case is named \"%s\"\n", only.c_str());
    return 2;
  }
  for (const auto& test : cases) {
    if (!only.empty() && only != test.name) continue;
    g_case = test.name;
    const int before = g_failures;
    try {
      test.run();
    } catch (const std::exception& e) {
      Fail(e.what());  // a file the case could not write
    }
    std::printf("%s %s\n", g_failures == before ? "ok  " : "FAIL", test.name);
    std::fflush(stdout);
  }
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
