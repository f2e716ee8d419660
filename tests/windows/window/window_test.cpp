// Drives the Win32 window (zorvik.exe) from outside, as a user would, with
// window messages only: the window is found by its title, its controls by
// class and caption, buttons are pressed with BM_CLICK (posted, since the
// handler may block in a message box), texts are read with WM_GETTEXT, and a
// message box is a #32770 window whose text is its control 0xFFFF.
//
// A GoogleTest program: zorvik-window-test [GTEST FLAGS] [PATH\TO\zorvik.exe]
// (the build's zorvik.exe without one); ctest runs each case as a test of
// its own. Under Wine without an X display every case is skipped.
// ZORVIK_WINDOW_TEST_TRACE=1 prints each step's time.
// Each case copies the program into a fresh folder (its program folder, where
// an encode run writes) and starts it there.

#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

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
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "ui/win32/window_metrics.h"

namespace {

using zorvik::support::ReadText;
using zorvik::support::RemoveAll;
using zorvik::support::WriteText;

// ---- Reporting ---------------------------------------------------------------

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
    EXPECT_TRUE(CopyFileW(g_program.c_str(), program.c_str(), FALSE) != 0) << "copy the program into " + Utf8(root);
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

// A click of the mouse's left button on a control, as its messages.
void MouseClick(HWND control) {
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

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
      ADD_FAILURE() << "cannot start " + Utf8(workspace.program) + " (error " + std::to_string(startError) + ")";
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
    EXPECT_TRUE(c.window != nullptr) << "a window titled Zorvik appears";
    if (c.window == nullptr) return;
    c.lblInFile = ChildByClassAndText(c.window, L"Static", L"入力ファイル");
    c.txtInFile = ChildByClassAndText(c.window, L"Edit", nullptr);
    c.btnInFile = ChildByClassAndText(c.window, L"Button", L"..");
    c.fraProcMode = ChildByClassAndText(c.window, L"Button", L"処理");
    c.optEncode = ChildByClassAndText(c.window, L"Button", L"圧縮");
    c.optDecode = ChildByClassAndText(c.window, L"Button", L"解凍");
    c.btnExecute = ChildByClassAndText(c.window, L"Button", L"実行");
    c.btnExit = ChildByClassAndText(c.window, L"Button", L"終了");
    ready_ = c.lblInFile && c.txtInFile && c.btnInFile && c.fraProcMode && c.optEncode && c.optDecode &&
             c.btnExecute && c.btnExit;
    EXPECT_TRUE(ready_) << "every control is there, with its caption";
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
  EXPECT_TRUE(box.has_value()) << "a message box appears";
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
  EXPECT_EQ(Shown(box->text), Shown(text)) << "message text";
  EXPECT_EQ(Shown(box->title), Shown(title)) << "message title";
  EXPECT_TRUE(box->buttons == buttons) << "the box has " + std::to_string(buttons) + " button(s), not " +
                                     std::to_string(box->buttons);
  int shown = 0;
  if (box->icon != nullptr) WaitFor([&] { return (shown = IconStyleOnScreen(box->icon)) != 0; });
  EXPECT_TRUE(shown == style) << "the icon of style " + std::to_string(style) + " (shown: " + std::to_string(shown) + ")";
  EXPECT_TRUE(GetWindow(box->window, GW_OWNER) == c.window) << "the box is owned by the window";
  EXPECT_TRUE(!IsWindowEnabled(c.window)) << "the window takes no input while the box is open";
  Trace("box checked");
  return box;
}

// What a click on a button of the box sends to it (a posted BM_CLICK makes
// Wine's box wait about two seconds before it closes); then waits until the
// box is gone.
void PressBoxButton(const Box& box, int id, HWND button) {
  PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(box.window); })) << "the box closes on button " + std::to_string(id);
  Trace("box closed");
}

// Checks the box that a step shows, presses its OK button and waits until it
// is gone.
void ExpectMessage(const Program& program, const Controls& c, const std::wstring& text, int style,
                   const std::wstring& title) {
  const std::optional<Box> box = ExpectBox(program, c, text, style, title, 1);
  if (!box) return;
  ASSERT_TRUE(box->ok != nullptr) << "the box's one button is OK";
  PressBoxButton(*box, IDOK, box->ok);
}

// The window's question: Yes and No (in Japanese) with the exclamation icon,
// titled 確認. answer: IDYES or IDNO presses that button; IDCANCEL presses
// the Escape key in the box.
void ExpectQuestion(const Program& program, const Controls& c, const std::wstring& text, int answer) {
  const std::optional<Box> box = ExpectBox(program, c, text, MB_ICONEXCLAMATION, L"確認", 2);
  if (!box) return;
  ASSERT_TRUE(box->yes != nullptr && box->no != nullptr) << "the box's buttons are Yes and No";
  // いいえ is the default: Enter keeps the files.
  EXPECT_EQ(GetWindowLongW(box->no, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON) << "いいえ is the default button";
  const std::wstring yes = TextOf(box->yes), no = TextOf(box->no);
  EXPECT_TRUE(yes.rfind(L"はい", 0) == 0 && no.rfind(L"いいえ", 0) == 0) << "the buttons read はい and いいえ: \"" + Utf8(yes) + "\", \"" + Utf8(no) + "\"";
  if (answer == IDYES) PressBoxButton(*box, IDYES, box->yes);
  if (answer == IDNO) PressBoxButton(*box, IDNO, box->no);
  if (answer == IDCANCEL) {
    // The key as the box's message loop gets it, on its focused button.
    HWND focus = GetDlgItem(box->window, IDYES);
    PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box->window); })) << "the box closes on Escape";
  }
}

// Waits until the window has handled every message posted to it so far:
// posted messages are handled in their order, so once a marker posted after
// them (a text limit of the input box) has taken effect, so have they, or
// the box they opened is up (its loop handles the window's messages). The
// limit goes back to the window's own (none) afterwards.
bool Settled(const Program& program) {
  static WPARAM serial = 0;
  const WPARAM marker = 0x7FFF0000 + (++serial % 0xFFFF);
  HWND box = program.c.txtInFile;
  PostMessageW(box, EM_SETLIMITTEXT, marker, 0);
  const bool seen = WaitFor([&] {
    DWORD_PTR limit = 0;
    return program.Ended() || !IsWindow(box) ||
           (SendMessageTimeoutW(box, EM_GETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, 5000, &limit) && limit == marker);
  });
  if (IsWindow(box)) SendMessageTimeoutW(box, EM_SETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
  return seen;
}

// The quit button ends the program, with exit code 0.
void Quit(const Program& program) {
  Click(program.c.btnExit);
  EXPECT_TRUE(program.WaitForEnd()) << "the quit button ends the program";
  EXPECT_EQ(program.ExitCode(), 0u);
}

// Everything posted to the window so far has been handled, and it is still
// open, taking input, with no message box.
bool StaysOpen(const Program& program) {
  return Settled(program) && !program.Ended() && IsWindow(program.c.window) && IsWindowVisible(program.c.window) &&
         IsWindowEnabled(program.c.window) && !FindMessageBox(program.id());
}

// 実行 and the question, answered No and then Escape: each time nothing is
// written (kept() tells) and the window stays open, with no completion
// message.
void ExpectRefusals(const Program& program, const std::wstring& question, const std::function<bool()>& kept) {
  for (const auto& [name, answer] : {std::pair{"No", IDNO}, std::pair{"Escape", IDCANCEL}}) {
    SCOPED_TRACE(name);
    Click(program.c.btnExecute);
    ExpectQuestion(program, program.c, question, answer);
    ASSERT_TRUE(StaysOpen(program)) << "the window stays open, with no completion message";
    EXPECT_TRUE(kept()) << "nothing is written";
  }
}

// ---- The cases -------------------------------------------------------------------

// The window's client area and every control's place: the twips of the
// layout in pixels at dpi.
void CheckLayout(const Controls& c, int dpi) {
  auto px = [dpi](int twips) { return zorvik::ui::win32::TwipsToPixels(twips, dpi); };

  RECT client{};
  GetClientRect(c.window, &client);
  EXPECT_TRUE(client.right == px(4080) && client.bottom == px(2130)) << "client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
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
    EXPECT_TRUE(box.left == px(row.left) && box.top == px(row.top) && sizeFits) << std::string(row.name) + " at " + std::to_string(box.left) + "," + std::to_string(box.top) + " " +
              std::to_string(box.right - box.left) + "x" + std::to_string(box.bottom - box.top);
  }

}

// Under Wine with no X display there is nothing to put windows on: every
// case is skipped, with the reason.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UnderWine() && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
      GTEST_SKIP() << "no X display (run the Windows tests under xvfb-run, as make test-windows does)";
  }
  static bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }
};

// The window as it first appears, one aspect a case: a fresh folder with
// the program's copy in it (w) and, once started, the program (p).
class FirstStart : public Window {
 protected:
  // Starts the program; false (with the failure reported) when it is not
  // up with every control.
  bool Start(const std::wstring& arguments = L"") {
    p.emplace(w, arguments);
    return p->ready();
  }
  Workspace w;
  std::optional<Program> p;
};

// The window as it first appears: its size and every control's place in
// twips at the screen's DPI, the start mode and the empty input box.
TEST_F(FirstStart, Layout) {
  ASSERT_TRUE(Start());
  const Controls& c = p->c;
  CheckLayout(c, zorvik::ui::win32::ScreenDpi());
  EXPECT_TRUE(Checked(c.optEncode) && !Checked(c.optDecode)) << "圧縮 is selected at the start";
  EXPECT_EQ(Shown(TextOf(c.txtInFile)), "") << "the input box at the start";
  Quit(*p);
}

// The icon and the manifest are resources of the program; another process
// cannot ask the window for its icon handle. body gets the program's image.
template <typename Body>
void WithResources(const Workspace& w, Body&& body) {
  HMODULE image = LoadLibraryExW(w.program.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(image != nullptr) << "cannot read the program's resources";
  body(image);
  FreeLibrary(image);
}

TEST_F(FirstStart, Icon) {
  WithResources(w, [](HMODULE image) {
    HICON icon = static_cast<HICON>(LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    EXPECT_TRUE(icon != nullptr) << "the program carries its 32 x 32 icon";
    if (icon != nullptr) DestroyIcon(icon);
    // The icon's directory entry: 32 x 32 pixels, 16 colours.
    HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_TRUE(group != nullptr) << "the program has no icon directory";
    const auto* entry = static_cast<const BYTE*>(LockResource(LoadResource(image, group))) + 6;
    EXPECT_TRUE(SizeofResource(image, group) >= 20 && entry[0] == 32 && entry[1] == 32 && entry[2] == 16)
        << "the icon is 32 x 32 pixels in 16 colours";
  });
}

TEST_F(FirstStart, Manifest) {
  WithResources(w, [](HMODULE image) {
    EXPECT_TRUE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) != nullptr)
        << "the program carries its manifest";
  });
}

// A fixed frame, and controls of the kinds of the layout: no button is the
// default button.
TEST_F(FirstStart, Frame) {
  ASSERT_TRUE(Start());
  const Controls& c = p->c;
  EXPECT_EQ(GetWindowLongW(c.window, GWL_STYLE) & WS_THICKFRAME, 0) << "the window's size is fixed";
  EXPECT_EQ(GetWindowLongW(c.fraProcMode, GWL_STYLE) & BS_TYPEMASK, BS_GROUPBOX) << "処理 is a frame";
  for (HWND option : {c.optEncode, c.optDecode})
    EXPECT_EQ(GetWindowLongW(option, GWL_STYLE) & BS_TYPEMASK, BS_AUTORADIOBUTTON) << "the options are option buttons";
  for (HWND button : {c.btnInFile, c.btnExecute, c.btnExit})
    EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << "no button is the default button";
  Quit(*p);
}

// The caption fits the label in the face the window chose: a fixed-pitch
// stand-in would cut 「入力ファイル」 short.
TEST_F(FirstStart, FontFit) {
  ASSERT_TRUE(Start());
  const int dpi = zorvik::ui::win32::ScreenDpi();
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
  GetClientRect(p->c.lblInFile, &label);
  EXPECT_LE(extent.cx, label.right) << "「入力ファイル」 fits the label";
  EXPECT_NE(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0)  // set means variable pitch
      << "the window's face " + Utf8(zorvik::ui::win32::WindowFontFace()) + " is proportional";
  Quit(*p);
}

// Tab order: the input box, the browse button, the selected option, the
// run button, the quit button, and round again; the label and the frame
// take no focus. The keys themselves, through the window's message loop:
// Tab walks the same order, starting in the input box; Enter in the input
// box runs nothing (no default button); an arrow key on the selected option
// selects the other one. Switching the mode keeps the input box as it is.
TEST_F(FirstStart, TabOrder) {
  ASSERT_TRUE(Start());
  const Controls& c = p->c;
  auto tabCycle = [&](HWND option) {
    const HWND expected[] = {c.btnInFile, option, c.btnExecute, c.btnExit, c.txtInFile};
    HWND at = c.txtInFile;
    for (HWND next : expected) {
      at = GetNextDlgTabItem(c.window, at, FALSE);
      ASSERT_TRUE(at == next) << "tab order: \"" + Utf8(TextOf(at)) + "\" where \"" + Utf8(TextOf(next)) + "\" was due";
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
  EXPECT_TRUE(WaitFor([&] { return focus() == c.txtInFile; })) << "the input box has the focus at the start";
  key(c.txtInFile, VK_RETURN);
  EXPECT_TRUE(StaysOpen(*p)) << "Enter in the input box runs nothing";
  for (HWND next : {c.btnInFile, c.optEncode, c.btnExecute, c.btnExit, c.txtInFile}) {
    key(focus(), VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return focus() == next; })) << "Tab moves the focus to \"" + Utf8(TextOf(next)) + "\"";
  }
  for (int i = 0; i < 2; ++i) key(focus(), VK_TAB);
  EXPECT_TRUE(WaitFor([&] { return focus() == c.optEncode; })) << "Tab reaches the selected option";
  key(c.optEncode, VK_RIGHT);
  EXPECT_TRUE(WaitFor([&] { return focus() == c.optDecode && Checked(c.optDecode) && !Checked(c.optEncode); })) << "the arrow key selects 解凍";
  key(c.optDecode, VK_LEFT);
  EXPECT_TRUE(WaitFor([&] { return focus() == c.optEncode && Checked(c.optEncode); })) << "and back to 圧縮";

  // Switching the mode keeps the input box as it is, and the selected option
  // is the one the tab key reaches.
  SetText(c.txtInFile, L"  C:\\games\\DATA.nb6");
  Click(c.optDecode);
  EXPECT_TRUE(WaitFor([&] { return Checked(c.optDecode); }) && !Checked(c.optEncode)) << "解凍 is selected on a click";
  tabCycle(c.optDecode);
  EXPECT_EQ(Shown(TextOf(c.txtInFile)), Shown(L"  C:\\games\\DATA.nb6")) << "the input box after a mode switch";

  Quit(*p);
}


// The same layout at 144 dots per inch: Wine's screen resolution, which a
// program reads when it starts, is set for the one start and put back.
TEST_F(Window, LayoutAtHighDpi) {
  if (!UnderWine()) GTEST_SKIP() << "the screen's resolution is set only under Wine";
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
  Quit(*p);
}

// An encode run and then a decode run in the same session, each to its
// completion message; the window stays open after both.
TEST_F(Window, EncodeThenDecode) {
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
  EXPECT_TRUE(StaysOpen(p)) << "the window stays open after the encode run";
  const std::optional<std::string> archive = ReadText(w / L"DATA.nb6");
  // The archive goes into the program's folder: header, dictionary, two
  // entries, four zero bytes, then the streams.
  EXPECT_TRUE(archive.has_value()) << "the archive is written into the program's folder";
  if (archive) {
    EXPECT_TRUE(archive->size() > 16 + 256 + 24 + 4 && archive->compare(0, 4, "LS11") == 0) << "the archive starts LS11";
  }

  Click(c.optDecode);
  EXPECT_TRUE(WaitFor([&] { return Checked(c.optDecode); })) << "解凍 is selected";
  SetText(c.txtInFile, w / L"DATA.nb6");
  Click(c.btnExecute);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  EXPECT_TRUE(StaysOpen(p)) << "the window stays open after the decode run";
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
    EXPECT_TRUE(bytes && *bytes == file.bytes) << "the decode run writes " + Utf8(file.name) + " as it was";
  }
  PostMessageW(c.window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.WaitForEnd()) << "closing the window ends the program";
}

// Input errors: a message, nothing written, and the window stays open for
// the next try.
TEST_F(Window, InputErrors) {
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
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Click(row.decode ? c.optDecode : c.optEncode);
    WaitFor([&] { return Checked(row.decode ? c.optDecode : c.optEncode); });
    SetText(c.txtInFile, row.typed);
    Click(c.btnExecute);
    ExpectMessage(p, c, row.message, MB_ICONEXCLAMATION, L"入力エラー");
    ASSERT_TRUE(StaysOpen(p)) << "the window stays open";
  }
  EXPECT_TRUE(!Exists(w / L"改造\\NOEXT.ls11") && !Exists(w / L"DATA.nb6") && !Exists(w / L"OUT.nb6") &&
            !Exists(w / L"改造\\한국")) << "nothing is written";
  EXPECT_TRUE(ReadText(w.program) == ReadText(g_program)) << "the program is as it was";
  Quit(p);
}

// A failure report, or the missing-file message of a road, ends the program
// once it has been closed: no completion message follows.
TEST_F(Window, FailuresEndTheProgram) {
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
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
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
    EXPECT_TRUE(p.WaitForEnd()) << "the program ends when the message is closed";
    EXPECT_TRUE(!FindMessageBox(p.id())) << "no completion message";
    EXPECT_TRUE(p.ExitCode() == 0) << "exit code 0";
    EXPECT_TRUE(!Exists(w / L"OUT.nb6") && !Exists(w / L"改造\\BROKEN")) << "nothing is written";
  }
}

// ---- Files handed to the window -------------------------------------------------

void CheckMode(const Controls& c, bool decode, const std::string& what) {
  EXPECT_TRUE(Checked(c.optDecode) == decode && Checked(c.optEncode) == !decode) << what + ": " + (decode ? "解凍" : "圧縮") + " is selected";
}

// A file named on the command line, as Explorer passes one dragged onto the
// program's icon or opened with it: its path in the input box, its mode by
// its extension, and nothing runs until 実行.
TEST_F(Window, CommandLine) {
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Program p(w, row.arguments);
    if (!p.ready()) continue;
    const Controls& c = p.c;
    EXPECT_EQ(Shown(TextOf(c.txtInFile)), Shown(row.text)) << "the input box";
    CheckMode(c, row.decode, "the mode");
    EXPECT_TRUE(StaysOpen(p)) << "nothing runs at the start";
    if (row.run) {
      Click(c.btnExecute);
      ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
    }
    Quit(p);
  }
  EXPECT_TRUE(Exists(archive) && Exists(w / L"DATA\\DATA.001")) << "the runs wrote the archive and its extraction";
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
  ASSERT_TRUE(remote != nullptr && WriteProcessMemory(p.process(), remote, block.data(), block.size(), nullptr)) << "the drop's block is written into the program";
  PostMessageW(p.c.window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

// Files dropped onto the window: the first one's path in the input box, its
// mode by its extension, and nothing runs.
TEST_F(Window, Drops) {
  Workspace w;
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;
  EXPECT_TRUE((GetWindowLongW(c.window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0) << "the window accepts dropped files";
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
      {"a long path", false, {w / (std::wstring(120, L'x') + L"\\GAME.nb6")}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HWND before = row.decodeBefore ? c.optDecode : c.optEncode;
    Click(before);
    WaitFor([&] { return Checked(before); });
    SetText(c.txtInFile, L"typed before");
    DropFiles(p, row.files);
    EXPECT_TRUE(WaitFor([&] { return TextOf(c.txtInFile) == row.files.front(); })) << "the input box shows the first file: \"" + Utf8(TextOf(c.txtInFile)) + "\"";
    CheckMode(c, row.decode, "the mode");
    // The box shows the end of the path, the file name, as the Qt one does:
    // its last character lies inside the box.
    RECT client{};
    GetClientRect(c.txtInFile, &client);
    const auto length = static_cast<int>(TextOf(c.txtInFile).size());
    const LRESULT last = SendMessageW(c.txtInFile, EM_POSFROMCHAR, static_cast<WPARAM>(length - 1), 0);
    const int x = static_cast<short>(LOWORD(last));
    EXPECT_TRUE(last != -1 && x >= 0 && x < client.right) << "the path's last character is at x " << x;
    ASSERT_TRUE(StaysOpen(p)) << "nothing runs on a drop";
  }
  EXPECT_TRUE(!Exists(w / L"改造\\DATA") && !Exists(w / L"DATA.nb6")) << "nothing is written";
  Quit(p);
}

// Extracting again over member files edited since: the window asks first;
// No and Escape write nothing and leave the window open, Yes goes on. The
// same bytes again ask nothing.
TEST_F(Window, QuestionBeforeReplacingEdits) {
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
  ExpectRefusals(p, L"展開先のファイルのうち1個が変更されています。上書きしますか？",
                 [&] { return ReadText(member) == std::optional<std::string>("hello, edited\n"); });
  SCOPED_TRACE("Yes, then the same bytes");
  Click(c.btnExecute);
  ExpectQuestion(p, c, L"展開先のファイルのうち1個が変更されています。上書きしますか？", IDYES);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  EXPECT_TRUE(ReadText(member) == std::optional<std::string>("hello, world\n")) << "Yes writes the member again";
  Click(c.btnExecute);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  Quit(p);
}

// A rebuild over an archive already in the program's folder (the game's
// own, when the program sits beside it) asks first; No and Escape write
// nothing and leave the window open, Yes writes.
TEST_F(Window, QuestionBeforeReplacingAnArchive) {
  Workspace w;
  WriteText(w / L"DATA.nb6", "the game's own archive");
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;
  SetText(c.txtInFile, w / L"改造\\DATA.ls11");
  ExpectRefusals(p, L"DATA.nb6は既に存在します。上書きしますか？",
                 [&] { return ReadText(w / L"DATA.nb6") == std::optional<std::string>("the game's own archive"); });
  SCOPED_TRACE("Yes");
  Click(c.btnExecute);
  ExpectQuestion(p, c, L"DATA.nb6は既に存在します。上書きしますか？", IDYES);
  ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
  const std::optional<std::string> archive = ReadText(w / L"DATA.nb6");
  EXPECT_TRUE(archive && archive->starts_with("LS11")) << "Yes writes the archive";
  Quit(p);
}

// Clicks that come while a run is under way: a second 実行 starts no second
// run, and 終了 ends the program once the run is over (after its completion
// message), instead of being lost; an option clicked is not selected. The
// clicks are the mouse's own messages, posted behind the first 実行, so that
// they wait in the queue while it runs, as a user's clicks do.
TEST_F(Window, ClicksDuringARun) {
  const struct {
    const char* name;
    bool quit;
  } rows[] = {{"実行 again: one run", false}, {"終了: the end after the run", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Workspace w;
    Program p(w);
    if (!p.ready()) return;
    const Controls& c = p.c;
    SetText(c.txtInFile, w / L"改造\\DATA.ls11");
    Click(c.btnExecute);
    MouseClick(c.optDecode);
    MouseClick(c.btnExecute);
    if (row.quit) MouseClick(c.btnExit);
    ExpectMessage(p, c, L"処理が完了しました。", MB_ICONINFORMATION, L"完了");
    if (row.quit) {
      EXPECT_TRUE(p.WaitForEnd()) << "終了 clicked during the run ends the program after it";
      EXPECT_EQ(p.ExitCode(), 0u);
      continue;
    }
    ASSERT_TRUE(StaysOpen(p)) << "no second run, and the window stays open";
    EXPECT_TRUE(Checked(c.optEncode)) << "an option clicked during the run is not selected";
    Quit(p);
  }
}

// --help and --version print to standard output (here a file) and end
// with exit code 0, with no window; a file argument opens the window
// (CommandLine).
TEST_F(Window, Options) {
  Workspace w;
  const struct {
    const wchar_t* argument;
    std::string start;
  } rows[] = {
      {L"--help", "Usage: zorvik.exe [FILE]\n"},
      {L"-h", "Usage: zorvik.exe [FILE]\n"},
      {L"--version", "zorvik "},
  };
  int serial = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(Utf8(row.argument));
    const std::wstring outPath = w / (L"out" + std::to_wstring(++serial) + L".txt");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring commandLine = L"\"" + w.program + L"\" " + row.argument;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(w.program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        w.root.c_str(), &startup, &info);
    CloseHandle(out);
    ASSERT_TRUE(started) << "cannot start the program (error " << GetLastError() << ")";
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0) << "the program ends";
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(TopLevelWindows(info.dwProcessId, zorvik::ui::win32::kWindowClass).empty()) << "no window";
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    const std::string text = ReadText(outPath).value_or("");
    EXPECT_TRUE(text.starts_with(row.start)) << text;
  }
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
  EXPECT_TRUE(dialog != nullptr) << "the open dialog appears";
  return dialog;
}

void CloseTheDialog(HWND dialog, int button) {
  Click(GetDlgItem(dialog, button));
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "the dialog closes";
}

// Browse: the filter of the mode, an empty file name field, the folder of the
// typed path; cancel leaves the trimmed path and shows nothing; a choice
// fills the input box with the chosen file's full path.
TEST_F(Window, FileDialog) {
  Workspace w;
  Program p(w);
  if (!p.ready()) return;
  const Controls& c = p.c;
  const std::wstring typed = w / L"改造\\DATA.ls11";

  SetText(c.txtInFile, L"  " + typed);
  HWND dialog = OpenTheDialog(p);
  if (dialog == nullptr) return;
  EXPECT_EQ(Shown(ComboSelection(GetDlgItem(dialog, 0x470))), Shown(L"LS11ファイル (*.ls11)")) << "the encode filter";
  EXPECT_EQ(Shown(TextOf(FileNameField(dialog))), Shown(L"")) << "the file name field";
  EXPECT_EQ(Shown(ComboSelection(GetDlgItem(dialog, 0x471))), Shown(L"改造")) << "the dialog opens in the typed path's folder";
  EXPECT_TRUE(GetWindow(dialog, GW_OWNER) == c.window && !IsWindowEnabled(c.window)) << "the dialog is modal to the window";
  CloseTheDialog(dialog, IDCANCEL);
  EXPECT_TRUE(StaysOpen(p)) << "cancel shows no message";
  EXPECT_EQ(Shown(TextOf(c.txtInFile)), Shown(typed)) << "cancel leaves the typed path without its spaces";

  // A name typed into the field and opened: its full path in the input box.
  SetText(c.txtInFile, L"");
  dialog = OpenTheDialog(p);
  if (dialog == nullptr) return;
  EXPECT_EQ(Shown(ComboSelection(GetDlgItem(dialog, 0x471))), Shown(L"改造")) << "an empty path keeps the previous folder";
  SetText(FileNameField(dialog), L"DATA.ls11");
  CloseTheDialog(dialog, IDOK);
  EXPECT_TRUE(StaysOpen(p)) << "a choice shows no message";
  EXPECT_EQ(Shown(TextOf(c.txtInFile)), Shown(typed)) << "the chosen file's full path";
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
  EXPECT_TRUE(WaitFor([&] { return (again = FindOpenDialog(p.id())) != nullptr; })) << "the dialog comes back";
  if (again == nullptr) return;
  EXPECT_EQ(Shown(TextOf(FileNameField(again))), Shown(L"")) << "the file name field, empty again";
  CloseTheDialog(again, IDCANCEL);
  EXPECT_EQ(Shown(TextOf(c.txtInFile)), Shown(typed)) << "the path stays after the hidden file";

  Click(c.optDecode);
  WaitFor([&] { return Checked(c.optDecode); });
  dialog = OpenTheDialog(p);
  if (dialog == nullptr) return;
  EXPECT_EQ(Shown(ComboSelection(GetDlgItem(dialog, 0x470))), Shown(L"天翔記LS11圧縮ファイル (*.nb6;*.n6p)")) << "the decode filter";
  CloseTheDialog(dialog, IDCANCEL);
  EXPECT_EQ(Shown(TextOf(c.txtInFile)), Shown(typed)) << "cancel leaves the path";

  Quit(p);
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
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: zorvik-window-test [GTEST FLAGS] [PATH\\TO\\zorvik.exe]\n");
    return 2;
  }
  // Pixels as the program sees them: it is DPI-aware too.
  SetProcessDPIAware();
  RunUnmanagedUnderWine();
  const std::wstring program = argc == 2 ? std::wstring(argv[1]) : std::wstring(ZORVIK_WINDOW_EXE);
  wchar_t full[MAX_PATH];
  GetFullPathNameW(program.c_str(), MAX_PATH, full, nullptr);
  g_program = full;
  return RUN_ALL_TESTS();
}
