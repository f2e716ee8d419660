#pragma once
// Shared by the fuzz targets that drive the roads: the support library's
// recording message box, the run entry, a folder of the fuzzer's own under
// the temporary folder, and listings of folders to compare before and after a
// run.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/modZorvik.h"
#include "common/modCommon.h"
#include "fuzz_support.h"
#include "support/messages.h"

namespace zorvik::fuzz {

namespace fs = std::filesystem;

using support::RecordingMessages;
using support::Shown;

// Runs the program's entry on one argument with a fresh record of the
// messages; true when the run ended the program.
inline bool RunEntry(RecordingMessages& recorder, const std::string& argument) {
  recorder.shown.clear();
  try {
    btnExecute_Click(argument);
  } catch (const ProgramEnd&) {
    return true;
  }
  return false;
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(static_cast<bool>(out), "cannot write the fixture", path.string());
}

// A folder's entries: a file's bytes (or size), "/" for a folder, "-> target"
// for a link, "?" for anything else.
using Listing = std::map<std::string, std::string>;

inline Listing List(const fs::path& folder, bool withBytes) {
  Listing out;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const fs::file_status st = e.symlink_status();
    std::string content = fs::is_symlink(st)        ? "-> " + fs::read_symlink(e.path()).string()
                          : fs::is_directory(st)    ? std::string(1, '/')
                          : !fs::is_regular_file(st) ? std::string(1, '?')
                          : withBytes               ? ReadAll(e.path())
                                                    : std::to_string(e.file_size());
    out.emplace(name, std::move(content));
  }
  return out;
}

// Removes a folder and all in it, read-only files included.
inline void RemoveAll(const fs::path& folder) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder, ec))
    if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(folder, ec);
}

// <temp>/<prefix><pid>, made empty. A run that crashed or was interrupted
// leaves its folder behind; those of processes that have gone are removed.
inline fs::path FreshFolder(const std::string& prefix) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string pid = name.substr(prefix.size());
    if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos && !fs::exists("/proc/" + pid))
      RemoveAll(e.path());
  }
  const fs::path root = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
  RemoveAll(root);
  fs::create_directory(root);
  return root;
}

}  // namespace zorvik::fuzz
