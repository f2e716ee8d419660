/*
 * Makes a uniquely named folder and later removes it, undoing modes that would block the removal.
 * The constructor throws when it cannot make one; RemoveAll drops file system errors, so a folder
 * left behind goes unreported.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <system_error>

#include "common/platform.h"
#include "native_path.h"

namespace zorvik::support {

namespace fs = std::filesystem;

TempDir::TempDir() {
#ifdef _WIN32
  // mingw has no mkdtemp: a random name, taken only when the folder is new.
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    path_ = fs::temp_directory_path() / ("zorvik-test-" + std::to_string(random()));
    // False means the folder already exists, so another name is tried.
    if (fs::create_directory(path_)) break;
    if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
  }
#else
  std::string pattern = (fs::temp_directory_path() / "zorvik-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so pattern must be writable and holds the real
  // path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
#endif
}

TempDir::~TempDir() { RemoveAll(path_); }

std::string TempDir::operator/(const std::string& name) const {
  return platform::FromPath(path_) + platform::kFolderSeparator + Native(name);
}

void RemoveAll(const AnyPath& path) {
  const fs::path& root = path.path();
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  // Modes are widened before the increment, which is what descends into a folder. Links are
  // skipped because permissions would follow them to their targets. An error ends this pass, but
  // remove_all still runs.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

bool CanMakeSymlinks(const fs::path& folder) {
  std::error_code ec;
  // The target need not exist for the link to be made.
  fs::create_symlink("target", folder / "zorvik-link-probe", ec);
  if (ec) return false;
  fs::remove(folder / "zorvik-link-probe", ec);
  return true;
}

}  // namespace zorvik::support
