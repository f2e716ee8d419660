#pragma once
// A fresh folder below the system's temporary folder, removed with all it
// holds when the object goes (write bits restored first, so that read-only
// files and folders go too).

#include <filesystem>
#include <string>

#include "files.h"

namespace zorvik::support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // The path of name inside the folder, as the program holds paths (UTF-8),
  // with the platform's folder separator; name's "/" become that separator.
  std::string operator/(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Removes path with all it holds, read-only modes undone first (Windows
// removes no read-only file).
void RemoveAll(const AnyPath& path);

// Whether symbolic links can be made in folder (not under Wine, not on
// Windows without the right to make them).
bool CanMakeSymlinks(const std::filesystem::path& folder);

}  // namespace zorvik::support
