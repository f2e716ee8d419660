#include "app/text_escape.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace zorvik::cli {
namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026, one column

// One character of text: its bytes, and its code point, or -1 for a byte
// that is not part of valid UTF-8 (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a value past U+10FFFF).
struct Unit {
  std::size_t size;
  std::int32_t code;
};

Unit UnitAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, lead};
  std::size_t n = 0;
  std::int32_t code = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {1, -1};
  }
  if (at + n > text.size()) return {1, -1};
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {1, -1};
    code = (code << 6) | (byte(k) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {1, -1};
  return {n, code};
}

// Characters that print as something else, or reorder or end what follows.
bool NeedsEscape(std::int32_t code) {
  if (code < 0x20 || code == 0x7F) return true;
  if (code >= 0x80 && code <= 0x9F) return true;  // C1 controls: 0x9B starts a sequence on some terminals
  if (code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069))
    return true;  // bidirectional controls
  return code == 0x2028 || code == 0x2029 || code == 0xFEFF;
}

bool IsWide(std::int32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

void AppendUnit(std::string& out, std::string_view text, std::size_t at, const Unit& unit) {
  char escape[16];
  if (unit.code < 0) {
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<std::uint8_t>(text[at])));
  } else if (NeedsEscape(unit.code)) {
    if (unit.code < 0x80)
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(unit.code));
    else
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit.code));
  } else {
    out.append(text.substr(at, unit.size));
    return;
  }
  out += escape;
}

std::size_t ColumnsOf(const Unit& unit) {
  if (unit.code < 0) return 4;
  if (NeedsEscape(unit.code)) return unit.code < 0x80 ? 4 : 6;
  return IsWide(unit.code) ? 2 : 1;
}

// Where each character of text starts, and the columns it takes.
struct Measured {
  std::vector<std::size_t> starts;  // one past the last: text.size()
  std::vector<std::size_t> columns;
  std::size_t total = 0;
};

Measured Measure(std::string_view text) {
  Measured m;
  for (std::size_t at = 0; at < text.size();) {
    const Unit unit = UnitAt(text, at);
    m.starts.push_back(at);
    m.columns.push_back(ColumnsOf(unit));
    m.total += m.columns.back();
    at += unit.size;
  }
  m.starts.push_back(text.size());
  return m;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Unit unit = UnitAt(text, at);
    AppendUnit(out, text, at, unit);
    at += unit.size;
  }
  return out;
}

std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Unit unit = UnitAt(text, at);
    columns += ColumnsOf(unit);
    at += unit.size;
  }
  return columns;
}

std::string CutMiddle(std::string_view text, std::size_t columns) {
  const Measured m = Measure(text);
  if (m.total <= columns) return std::string(text);
  if (columns == 0) return {};
  // The end gets two thirds: it holds the file name.
  const std::size_t room = columns - 1;
  const std::size_t headRoom = room / 3, tailRoom = room - headRoom;
  const std::size_t count = m.columns.size();
  std::size_t head = 0, used = 0;
  while (head < count && used + m.columns[head] <= headRoom) used += m.columns[head++];
  std::size_t tail = count;
  used = 0;
  while (tail > head && used + m.columns[tail - 1] <= tailRoom) used += m.columns[--tail];
  return std::string(text.substr(0, m.starts[head])) + kEllipsis + std::string(text.substr(m.starts[tail]));
}

std::string CutEnd(std::string_view text, std::size_t columns) {
  const Measured m = Measure(text);
  if (m.total <= columns) return std::string(text);
  if (columns == 0) return {};
  std::size_t head = 0, used = 0;
  while (head < m.columns.size() && used + m.columns[head] <= columns - 1) used += m.columns[head++];
  return std::string(text.substr(0, m.starts[head])) + kEllipsis;
}

}  // namespace zorvik::cli
