#pragma once
// Paths and text at the platform's edge. Inside the program every path and
// name is a std::string: on Windows UTF-8, converted to UTF-16 at every
// system call; elsewhere the file system's own bytes, never re-encoded.
// The index file's text is the system's 8-bit code page on Windows (CP_ACP,
// 932 on Japanese Windows) and the file system's bytes elsewhere.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::platform {

#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

// "\" and "/" on Windows, "/" elsewhere.
constexpr bool IsFolderSeparator(char c) noexcept {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Position of the last folder separator, npos when there is none.
std::size_t LastSeparator(std::string_view path) noexcept;

// The text after the last folder separator (all of it when there is none).
std::string AfterLastSeparator(const std::string& path);

// True when the text up to and including a separator names a root folder
// ("/"; on Windows also "\" and "C:\"), which keeps its separator.
bool IsRootFolder(std::string_view folderWithSeparator) noexcept;

// A std::filesystem::path for a path as the program holds it, and back.
std::filesystem::path ToPath(std::string_view text);
std::string FromPath(const std::filesystem::path& path);

// The index file's bytes for a name, or nullopt when the code page cannot
// hold it (or, on Windows, it is not valid UTF-8).
std::optional<std::string> ToIndexText(std::string_view name);
// A name read from an index file, or nullopt when the bytes are not text in
// the code page.
std::optional<std::string> FromIndexText(std::string_view bytes);
// The index file's code page, for messages: "932", or "" where names are
// kept as bytes.
std::string IndexCodePageName();

#ifdef _WIN32
// UTF-8 to UTF-16 and back; nullopt for text that is not valid UTF-8
// (or UTF-16).
std::optional<std::wstring> Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
#endif

}  // namespace zorvik::platform
