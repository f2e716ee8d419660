/*
 * Finds the separators in a path and converts names between the program's own text, the system's
 * wide text and the bytes of an index file. On POSIX the conversions are plain copies, so the
 * optional results there hold a value for any input. On Windows they go through UTF-16, and the
 * optional ones report text they cannot convert as nullopt. The functions keep no state between
 * calls.
 */
#include "common/platform_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <climits>

namespace zorvik::platform {

std::size_t LastSeparator(std::string_view path) noexcept {
  // The test comes before the decrement, so i runs from size - 1 down to 0 and an empty path skips
  // the loop. For "a/b" it looks at 2, then returns 1.
  for (std::size_t i = path.size(); i-- > 0;)
    if (IsFolderSeparator(path[i])) return i;
  return std::string_view::npos;
}

std::string AfterLastSeparator(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  // A path that ends in a separator gives an empty string: for "a/", slash is 1 and substr(2)
  // starts exactly at the end, which is allowed.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsRootFolder(std::string_view folder) noexcept {
  if (folder.size() == 1) return IsFolderSeparator(folder[0]);
#ifdef _WIN32
  // Exactly three characters, so "C:" and "C:\x" are not roots.
  if (folder.size() == 3) {
    const char d = folder[0];
    return ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && folder[1] == ':' && IsFolderSeparator(folder[2]);
  }
#endif
  return false;
}

// ---- POSIX: names are bytes ------------------------------------------------

#ifndef _WIN32

std::filesystem::path ToPath(std::string_view text) { return std::filesystem::path(std::string(text)); }
std::string FromPath(const std::filesystem::path& path) { return path.string(); }
std::optional<std::string> ToIndexText(std::string_view name) { return std::string(name); }
std::optional<std::string> FromIndexText(std::string_view bytes) { return std::string(bytes); }
std::string IndexCodePageName() { return {}; }

#else  // ---- Win32: UTF-8 inside, UTF-16 at the system, CP_ACP in index files

std::optional<std::wstring> Widen(std::string_view utf8) {
  // MultiByteToWideChar fails on a length of 0, which would make empty text look invalid.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(utf8.size());
  // The first call only measures. With an explicit length no terminator is counted: the two bytes
  // of "é" give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  // Text too long for an int length also comes back empty, so the result alone does not tell it
  // from empty input.
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(wide.size());
  // An unpaired surrogate becomes U+FFFD.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

std::filesystem::path ToPath(std::string_view text) {
  // Not valid UTF-8: each byte as one character, a name no file has.
  if (std::optional<std::wstring> wide = Widen(text)) return std::filesystem::path(std::move(*wide));
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

std::string FromPath(const std::filesystem::path& path) { return Narrow(path.native()); }

std::optional<std::string> ToIndexText(std::string_view name) {
  const std::optional<std::wstring> wide = Widen(name);
  if (!wide) return std::nullopt;
  if (wide->empty()) return std::string();
  const int size = static_cast<int>(wide->size());
  // No best fit: a character the code page lacks must not quietly become a
  // look-alike that names another file.
  BOOL usedDefault = FALSE;
  // In code page 932, which lacks "é", this measuring call already sets usedDefault, so the name
  // is refused before anything is allocated.
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data(), size, nullptr, 0, nullptr,
                                      &usedDefault);
  if (n <= 0 || usedDefault) return std::nullopt;
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data(), size, text.data(), n, nullptr, &usedDefault);
  // A round trip catches what the default-character flag does not report
  // on every code page.
  if (usedDefault || FromIndexText(text) != std::string(name)) return std::nullopt;
  return text;
}

// Returns UTF-8, which ToIndexText compares with the original name; a change here also changes
// which names it accepts.
std::optional<std::string> FromIndexText(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
  return Narrow(wide);
}

std::string IndexCodePageName() { return std::to_string(::GetACP()); }

#endif

}  // namespace zorvik::platform
