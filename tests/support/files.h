#pragma once
// Whole files as the tests make and read them, and the two ways the tests
// hold a file's contents: as bytes (ByteArray) and as text (std::string).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace zorvik::support {

// A path as the tests hold one: a std::filesystem::path, or text in UTF-8 as
// the program holds paths (as TempDir's operator/ gives them).
class AnyPath {
 public:
  AnyPath(const std::filesystem::path& path) : path_(path) {}
  AnyPath(const std::wstring& path) : path_(path) {}
  AnyPath(const std::string& utf8);
  AnyPath(const char* utf8) : AnyPath(std::string(utf8)) {}
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes the file at path hold exactly bytes (or text), its folders made
// first; throws std::runtime_error when it cannot.
void WriteBytes(const AnyPath& path, ByteSpan bytes);
void WriteText(const AnyPath& path, std::string_view text);

// The whole of the file at path; nullopt when no file there can be read.
std::optional<ByteArray> ReadBytes(const AnyPath& path);
std::optional<std::string> ReadText(const AnyPath& path);

// The same contents held the other way.
ByteArray BytesOf(std::string_view text);
std::string TextOf(ByteSpan bytes);

}  // namespace zorvik::support
