#pragma once
// What the file-service and road tests share: a temporary folder, a recording
// message box, a small full file system, and whole-file helpers.

#ifdef _WIN32
#include <random>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "common/modCommon.h"
#include "common/platform_text.h"
#include "support/native_path.h"
#include "support/small_file_system.h"

namespace zorvik::testing {

using fixtures::Native;
using fixtures::SmallFileSystem;

namespace fs = std::filesystem;

struct Shown {
  std::string text;
  std::int16_t style = 0;
  std::string title;
  friend bool operator==(const Shown&, const Shown&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << "{\"" << s.text << "\", " << s.style << ", \"" << s.title << "\"}";
}

// Records every box instead of showing it; installs itself while it lives.
class RecordingMessages : public MessageBoxService {
 public:
  RecordingMessages() { SetMessageBoxService(this); }
  ~RecordingMessages() override { SetMessageBoxService(nullptr); }
  std::int16_t Show(const std::string& text, std::int16_t style, const std::string& title) override {
    shown.push_back({text, style, title});
    return 1;
  }
  std::vector<Shown> shown;
};

// Removes path with all it holds, read-only modes undone first (Windows
// removes no read-only file).
inline void RemoveAll(const std::string& path) {
  const fs::path root = platform::ToPath(path);
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

// A fresh folder below the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      path_ = fs::temp_directory_path() / ("zorvik-test-" + std::to_string(random()));
      if (fs::create_directory(path_)) break;
      if (attempt == 100) std::abort();
    }
#else
    std::string pattern = (fs::temp_directory_path() / "zorvik-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
#endif
  }
  ~TempDir() { RemoveAll(platform::FromPath(path_)); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return platform::FromPath(path_) + platform::kFolderSeparator + Native(name);
  }

 private:
  fs::path path_;
};

// Whether symbolic links can be made in folder (not under Wine, not on
// Windows without the right to make them).
inline bool CanMakeSymlinks(const fs::path& folder) {
  std::error_code ec;
  fs::create_symlink("target", folder / "zorvik-link-probe", ec);
  if (ec) return false;
  fs::remove(folder / "zorvik-link-probe", ec);
  return true;
}
#define ZORVIK_NEEDS_SYMLINKS(folder) \
  if (!::zorvik::testing::CanMakeSymlinks(folder)) GTEST_SKIP() << "this system cannot make symbolic links"

inline ByteArray Bytes(std::string_view text) { return ByteArray(text.begin(), text.end()); }

inline void WriteBytes(const std::string& path, ByteSpan bytes) {
  std::ofstream out(platform::ToPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, std::string_view text) { WriteBytes(path, Bytes(text)); }

inline ByteArray ReadBytes(const std::string& path) {
  std::ifstream in(platform::ToPath(path), std::ios::binary);
  return ByteArray(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  const ByteArray bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

inline void MakeReadOnly(const std::string& path) {
  fs::permissions(platform::ToPath(path), fs::perms::owner_read | fs::perms::group_read);
}

// The names in a folder, sorted; hidden temporaries included.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(platform::ToPath(folder)))
    names.push_back(platform::FromPath(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zorvik::testing
