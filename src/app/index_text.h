#pragma once
// What the bytes of a file given as an index file are, before it is read as
// one. Index files come from other editors too: Notepad's "Unicode" is
// UTF-16, a picture dropped on the wrong command is binary, a name may hold
// a NUL byte, and a name typed in one encoding may be read in another. These
// are the facts; each front end words them itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "common/platform.h"

namespace zorvik::files {

enum class IndexBytesKind {
  Text,
  Utf16,   // a UTF-16 byte order mark, or every other byte zero
  Binary,  // a picture's or an archive's signature, or control bytes throughout
};

// Reads the start of bytes only (its first 64 KiB).
IndexBytesKind ClassifyIndexBytes(ByteSpan bytes);

// The lines of an index file as its bytes hold them (after a UTF-8 byte
// order mark, which sets the encoding), split as ParseIndexFile splits them.
struct RawIndexLines {
  platform::IndexEncoding encoding = platform::IndexEncoding::CodePage;
  std::vector<std::string> lines;
};
RawIndexLines SplitIndexLines(ByteSpan bytes);

// The first line (0 is line 1) that holds a NUL byte.
std::optional<std::size_t> LineWithNul(const RawIndexLines& raw);

bool IsUtf8(std::string_view text);
bool IsAscii(std::string_view text);

}  // namespace zorvik::files
