/*
 * Judges the raw bytes of a supposed index file without wording any message. ClassifyIndexBytes
 * sorts them into text, UTF-16 or binary; SplitIndexLines cuts them into undecoded lines, which
 * LineWithNul, IsAscii and IsUtf8 can then examine. No function here keeps state.
 */
#include "app/index_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/FileSystemObject.h"

namespace zorvik::files {
namespace {

constexpr std::size_t kSample = 64 * 1024;

bool StartsWith(ByteSpan bytes, const char* magic, std::size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// Signatures that no text starts with.
bool HasBinarySignature(ByteSpan bytes) {
  // The ELF literal is split because E is a hex digit and would otherwise be taken into the \x7F
  // escape.
  return StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8) || StartsWith(bytes, "GIF87a", 6) ||
         StartsWith(bytes, "GIF89a", 6) || StartsWith(bytes, "\xFF\xD8\xFF", 3) || StartsWith(bytes, "PK\x03\x04", 4) ||
         StartsWith(bytes, "\x7F" "ELF", 4);
}

// ASCII text in UTF-16 without a byte order mark: the high byte of every
// character zero, the low byte not.
bool LooksLikeBareUtf16(ByteSpan bytes) {
  // Rounded down to an even count, so that even and odd positions are equally many: 301 bytes give
  // n = 300 and half = 150.
  const std::size_t n = std::min<std::size_t>(bytes.size(), 512) & ~std::size_t{1};
  if (n < 8) return false;
  std::size_t zeroEven = 0, zeroOdd = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] == 0) ++(i % 2 ? zeroOdd : zeroEven);
  const std::size_t half = n / 2;
  // One side must be at least nine tenths zero and the other hold no zero. With n = 20, half is 10
  // and 9 zeros suffice (90 >= 90). Zeros at odd positions mean little-endian, at even ones
  // big-endian.
  return (zeroOdd * 10 >= half * 9 && zeroEven == 0) || (zeroEven * 10 >= half * 9 && zeroOdd == 0);
}

}  // namespace

IndexBytesKind ClassifyIndexBytes(ByteSpan bytes) {
  // Comes before the control count, which would take the zero bytes of UTF-16 for binary.
  if (StartsWith(bytes, "\xFF\xFE", 2) || StartsWith(bytes, "\xFE\xFF", 2) || LooksLikeBareUtf16(bytes))
    return IndexBytesKind::Utf16;
  if (HasBinarySignature(bytes)) return IndexBytesKind::Binary;
  // A stray control byte or two is a fault of one line; text that holds
  // them throughout is none.
  const ByteSpan sample = bytes.first(std::min(bytes.size(), kSample));
  const std::size_t controls = static_cast<std::size_t>(std::count_if(sample.begin(), sample.end(), [](std::uint8_t b) {
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v') || b == 0x7F;
  }));
  // Both conditions must hold, so a short text with a few stray bytes stays text. 4 controls in
  // 300 bytes are binary (400 > 300), 3 in 100 are not, and neither are 10 in 1,000 (1000 > 1000
  // fails). Empty input is text.
  if (controls >= 4 && controls * 100 > sample.size()) return IndexBytesKind::Binary;
  return IndexBytesKind::Text;
}

RawIndexLines SplitIndexLines(ByteSpan bytes) {
  RawIndexLines raw;
  raw.encoding = TakeByteOrderMark(bytes);
  LineReader reader(bytes);
  while (std::optional<std::string> line = reader.Next()) raw.lines.push_back(std::move(*line));
  return raw;
}

std::optional<std::size_t> LineWithNul(const RawIndexLines& raw) {
  for (std::size_t k = 0; k < raw.lines.size(); ++k)
    if (raw.lines[k].find('\0') != std::string::npos) return k;
  return std::nullopt;
}

bool IsAscii(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as ASCII.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Strict check of whole sequences; empty text passes. The lead byte gives the length n, the first
// bits of code and the least value that needs that length.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    const std::uint8_t lead = b(0);
    std::size_t n;
    std::uint32_t code, least;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // Keeps b(k) inside the text when the last sequence is cut off.
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
      code = (code << 6) | (b(k) & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 is an overlong 0, ED A0 80 the
    // surrogate 0xD800, F4 90 80 80 is 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace zorvik::files
