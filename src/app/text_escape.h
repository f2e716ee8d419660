#pragma once
// Text from outside (a file name, a line of an index file, an argument) as a
// terminal may show it. An index file or an archive comes from anyone: a
// name in it may hold control bytes that a terminal would act on (an escape
// sequence that recolours or rewrites the screen), bytes that are not UTF-8,
// or a megabyte of one line. Every line zorvik-cli prints goes through
// Printable; a name inside a message is cut to a readable length first.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik::cli {

// The most columns a name takes in a message; a longer one is cut in the
// middle.
inline constexpr std::size_t kShownNameColumns = 160;

// text with every character that does not print as itself escaped: a byte
// that is not part of valid UTF-8 and a C0 control or DEL as \xNN, a C1
// control and the characters that reorder or break a line (bidirectional
// controls, U+2028, U+2029, U+FEFF) as \uNNNN. Printable characters, the
// backslash included, stay as they are, so that Printable(Printable(t)) is
// Printable(t).
std::string Printable(std::string_view text);

// The columns text takes once Printable: one for each character, two for a
// wide (East Asian) one, four or six for an escape.
std::size_t Columns(std::string_view text);

// text cut to at most `columns` columns (as Columns counts them) by putting
// "…" in place of its middle, never inside a character; the start (a third)
// and the end (two thirds), where a path's folder and file name are, stay.
// Unchanged when it fits.
std::string CutMiddle(std::string_view text, std::size_t columns);

// text cut at its end to at most `columns` columns, "…" last.
std::string CutEnd(std::string_view text, std::size_t columns);

// A name as a message shows it: cut in the middle to kShownNameColumns.
inline std::string ShownName(std::string_view name) { return CutMiddle(name, kShownNameColumns); }

}  // namespace zorvik::cli
