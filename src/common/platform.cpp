// The platform layer's parts that are the same everywhere: splitting paths.
#include "common/platform.h"

namespace zorvik::platform {

std::size_t LastSeparator(std::string_view path) noexcept {
  // The test comes before the decrement, so index 0 is still examined and an empty path never
  // enters the body.
  for (std::size_t i = path.size(); i-- > 0;)
    if (IsFolderSeparator(path[i])) return i;
  return std::string_view::npos;
}

std::string AfterLastSeparator(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  // A path ending in a separator, such as "a/b/", gives an empty string.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsRootFolder(std::string_view folder) noexcept {
  if (folder.size() == 1) return IsFolderSeparator(folder[0]);
  // "C:" without its separator is no root.
  if (kHasDrives && folder.size() == 3) {
    const char d = folder[0];
    return ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && folder[1] == ':' && IsFolderSeparator(folder[2]);
  }
  return false;
}

}  // namespace zorvik::platform
