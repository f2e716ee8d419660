#pragma once
// zorvik-cli's lines in Japanese, for the page in Japanese: the reason that
// the CLI's code chose, with its numbers and names, in the same order. A
// line whose reason no row knows stays as it is.

#include <string>

namespace zorvik::web {

std::string Japanese(const std::string& line);

}  // namespace zorvik::web
