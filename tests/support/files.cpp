/*
 * Writes and reads whole files for the tests, in binary mode so that line ends pass unchanged. The
 * text functions do the file work and the byte functions convert around them. Both kinds therefore
 * fail alike: writing throws, reading gives nullopt.
 */
#include "files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/platform.h"

namespace zorvik::support {

namespace fs = std::filesystem;

AnyPath::AnyPath(const std::string& utf8) : path_(platform::ToPath(utf8)) {}

void WriteText(const AnyPath& path, std::string_view text) {
  const fs::path& p = path.path();
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so a write that fails only then is still seen by the
  // check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + platform::FromPath(p));
}

void WriteBytes(const AnyPath& path, ByteSpan bytes) {
  WriteText(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> ReadText(const AnyPath& path) {
  std::ifstream in(path.path(), std::ios::binary);
  if (!in) return std::nullopt;
  // In blocks: a program's copy is megabytes, slow to read a character at a
  // time in a debug build.
  std::string content;
  // A short last read fails but leaves its length in gcount: 70000 bytes come as 65536, then 4464,
  // then 0 ends the loop.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) content.append(block, static_cast<std::size_t>(in.gcount()));
  return content;
}

std::optional<ByteArray> ReadBytes(const AnyPath& path) {
  std::optional<std::string> text = ReadText(path);
  if (!text) return std::nullopt;
  return BytesOf(*text);
}

ByteArray BytesOf(std::string_view text) { return ByteArray(text.begin(), text.end()); }

std::string TextOf(ByteSpan bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace zorvik::support
