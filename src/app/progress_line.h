#pragma once
// The one line of progress that zorvik-cli redraws on a terminal, fitted to
// the terminal's width: a line as wide as the terminal or wider wraps, and
// every redraw then leaves a copy of it on the screen.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik::cli {

// What a progress line says: "zorvik-cli: WORDS PATH: STEPS, MIB (PERCENT)",
// each part that is empty left out ("encoding", "mod/DATA.ls11", "3/400",
// "1.2/46.8 MiB", "40%").
struct ProgressParts {
  std::string words;
  std::string path;
  std::string steps;
  std::string mebibytes;
  std::string percent;
};

// The line for a terminal of `columns` columns, in fewer columns than that
// (the last column of a line makes some terminals wrap), Printable: the
// path shortened in the middle first, down to a dozen columns; then the
// steps and megabytes left out, the percentage kept and the path as short
// as it must be; then the line cut at its end. columns 0 (unknown) is taken
// as 80.
std::string ProgressLine(const ProgressParts& parts, std::size_t columns);

}  // namespace zorvik::cli
