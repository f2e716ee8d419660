#pragma once
// Paths in test expectations are written with "/"; the programs write the
// folders they compose with the platform's separator ("\" on Windows).

#include <string>

#include "common/platform.h"

namespace zorvik::support {

inline std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = platform::kFolderSeparator;
  return path;
}

}  // namespace zorvik::support
