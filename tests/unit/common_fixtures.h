#pragma once
// What the file-service and road tests share: the support library's temporary
// folder, recording message box and small file system, and whole-file helpers.

#include <sys/stat.h>
#include <unistd.h>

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
#include "support/messages.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace zorvik::testing {

namespace fs = std::filesystem;

using support::RecordingMessages;
using support::Shown;
using support::SmallFileSystem;
using support::TempDir;

inline ByteArray Bytes(std::string_view text) { return ByteArray(text.begin(), text.end()); }

inline void WriteBytes(const std::string& path, ByteSpan bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, std::string_view text) { WriteBytes(path, Bytes(text)); }

inline ByteArray ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteArray(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  const ByteArray bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

inline void MakeReadOnly(const std::string& path) { fs::permissions(path, fs::perms::owner_read | fs::perms::group_read); }

// The names in a folder, sorted; hidden temporaries included.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zorvik::testing
