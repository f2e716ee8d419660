#pragma once
// What the file-service and road tests share: the support library's temporary
// folder, recording message box and small file system, and whole-file helpers.

#ifndef _WIN32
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
#include "common/platform.h"
#include "support/messages.h"
#include "support/native_path.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace zorvik::testing {

namespace fs = std::filesystem;

using support::CanMakeSymlinks;
using support::Native;
using support::RecordingMessages;
using support::RemoveAll;
using support::Shown;
using support::SmallFileSystem;
using support::TempDir;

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
