#include "ui/win32/window_metrics.h"

#include <array>

namespace zorvik::ui::win32 {

namespace {

// The proportional Japanese faces that stand in for "MS UI Gothic", the
// closest first: Windows' own user-interface faces, then those of Linux
// distributions (under Wine).
constexpr std::array<const wchar_t*, 6> kStandInFaces = {
    L"Yu Gothic UI", L"Meiryo UI", L"IPAPGothic", L"VL PGothic", L"TakaoPGothic", L"Noto Sans CJK JP",
};
constexpr wchar_t kSpecifiedFace[] = L"MS UI Gothic";

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(HDC dc, const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

int TwipsToPixels(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

std::wstring WindowFontFace() {
  HDC screen = GetDC(nullptr);
  std::wstring face = kSpecifiedFace;
  if (screen != nullptr && !FaceInstalled(screen, kSpecifiedFace)) {
    for (const wchar_t* standIn : kStandInFaces) {
      if (FaceInstalled(screen, standIn)) {
        face = standIn;
        break;
      }
    }
  }
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  // With none of them, GDI's own mapping finds a face for character set 128.
  return face;
}

HFONT CreateWindowFont(int dpi) {
  LOGFONTW font{};
  font.lfHeight = -MulDiv(9, dpi, 72);
  font.lfWeight = FW_NORMAL;
  font.lfItalic = FALSE;
  font.lfUnderline = FALSE;
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  lstrcpynW(font.lfFaceName, WindowFontFace().c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

}  // namespace zorvik::ui::win32
