#pragma once
// What the file-service and road tests share: the support library's temporary
// folder, whole-file helpers, recording message box and small file system.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "common/modCommon.h"
#include "common/platform.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/native_path.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace zorvik::test {

namespace fs = std::filesystem;

using support::BytesOf;
using support::CanMakeSymlinks;
using support::Native;
using support::ReadBytes;
using support::ReadText;
using support::RecordingMessages;
using support::RemoveAll;
using support::Shown;
using support::SmallFileSystem;
using support::TempDir;
using support::TextOf;
using support::WriteBytes;
using support::WriteText;

#define ZORVIK_NEEDS_SYMLINKS(folder) \
  if (!::zorvik::test::CanMakeSymlinks(folder)) GTEST_SKIP() << "this system cannot make symbolic links"

inline void MakeReadOnly(const std::string& path) {
  fs::permissions(platform::ToPath(path), fs::perms::owner_read | fs::perms::group_read);
}

// The bytes a file of `bytes` takes on the file system holding folder:
// whole allocation units.
inline std::uint64_t Allocated(const std::string& folder, std::uint64_t bytes) {
  platform::Room room;
  if (platform::RoomAt(platform::ToPath(folder), room)) return bytes;
  return (bytes + room.unit - 1) / room.unit * room.unit;
}

// The names in a folder, sorted; hidden temporaries included.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(platform::ToPath(folder)))
    names.push_back(platform::FromPath(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zorvik::test
