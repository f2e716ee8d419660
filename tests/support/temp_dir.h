#pragma once
// A fresh folder below the system's temporary folder, removed with all it
// holds when the object goes (write bits restored first, so that read-only
// files and folders go too).

#include <filesystem>
#include <string>

namespace zorvik::support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // The path of name inside the folder, as text.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace zorvik::support
