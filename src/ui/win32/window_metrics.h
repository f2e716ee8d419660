#pragma once
// The window's measures, shared by the window and its test: the twips of
// the layout in pixels at the screen's DPI, and the window's font.

#include <windows.h>

#include <string>

namespace zorvik::ui::win32 {

// The window class, by which a test finds the window beside its title.
inline constexpr wchar_t kWindowClass[] = L"ZorvikWindow";

// The face name the window's font is made from: "MS UI Gothic" where it is
// installed, as on every Japanese Windows; elsewhere the first installed of
// the proportional Japanese faces that stand in for it. Never a fixed-pitch
// face while a proportional one is there: a fixed-pitch kana is wider, and
// the label's 「入力ファイル」 would be cut.
std::wstring WindowFontFace();

// The window's font at dpi: 9 points, character set 128 (Shift-JIS), normal
// weight, not italic, not underlined.
HFONT CreateWindowFont(int dpi);

// Twips (1440 an inch) to pixels at dpi.
int TwipsToPixels(int twips, int dpi);

// The screen's dots per inch, as the process sees them.
int ScreenDpi();

}  // namespace zorvik::ui::win32
