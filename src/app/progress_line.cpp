/*
 * Builds the progress line and shrinks it until it fits. The text is escaped first; each attempt
 * then assembles the whole line, measures it in columns and takes any excess out of the path.
 */
#include "app/progress_line.h"

#include <algorithm>

#include "app/text_escape.h"

namespace zorvik::cli {
namespace {

constexpr std::size_t kUnknownColumns = 80;
constexpr std::size_t kShortestPath = 12;

std::string Count(const ProgressParts& parts, bool full) {
  std::string count;
  if (full) {
    count = parts.steps;
    if (!parts.mebibytes.empty()) count += (count.empty() ? "" : ", ") + parts.mebibytes;
  }
  // Without steps or mebibytes the percentage stands alone, as "(40%)"; otherwise a space parts
  // them.
  if (!parts.percent.empty()) count += (count.empty() ? "(" : " (") + parts.percent + ")";
  return count;
}

std::string Line(const std::string& words, const std::string& path, const std::string& count) {
  std::string line = "zorvik-cli: " + words;
  if (!words.empty() && !path.empty()) line += " ";
  line += path;
  if (!count.empty()) line += ": " + count;
  return line;
}

}  // namespace

std::string ProgressLine(const ProgressParts& parts, std::size_t columns) {
  if (columns == 0) columns = kUnknownColumns;
  const std::size_t room = columns - 1;
  const std::string words = Printable(parts.words), path = Printable(parts.path);
  std::string line;
  for (const bool full : {true, false}) {
    const std::string count = Count(parts, full);
    line = Line(words, path, count);
    const std::size_t width = Columns(line);
    if (width <= room) return line;
    const std::size_t pathWidth = Columns(path);
    const std::size_t over = width - room;
    // The subtraction is unsigned and wraps when over exceeds pathWidth; the last test rejects
    // that case.
    if (pathWidth > kShortestPath && pathWidth - over >= kShortestPath && over < pathWidth)
      return Line(words, CutMiddle(path, pathWidth - over), count);
  }
  // The percentage with what room is left for the path; on a terminal too
  // narrow even for that, the line cut at its end.
  const std::string count = Count(parts, false);
  const std::size_t others = Columns(Line(words, "", count)) + (words.empty() ? 0 : 1);
  // Leaves the path at least two columns, one of them for the ellipsis.
  if (others + 1 < room) return Line(words, CutMiddle(path, room - others), count);
  return CutEnd(Line(words, CutMiddle(path, std::min(Columns(path), kShortestPath)), count), room);
}

}  // namespace zorvik::cli
