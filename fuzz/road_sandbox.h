#pragma once
// Shared by the fuzz targets that drive the roads: the support library's
// recording message box and whole-file helpers, the run entry, a folder of the
// fuzzer's own under the temporary folder, and listings of folders to compare
// before and after a run.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/modZorvik.h"
#include "common/modCommon.h"
#include "fuzz_support.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/temp_dir.h"

namespace zorvik::fuzz {

namespace fs = std::filesystem;

using support::ReadText;
using support::RecordingMessages;
using support::RemoveAll;
using support::Shown;
using support::WriteText;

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
                          : withBytes               ? ReadText(e.path()).value_or("")
                                                    : std::to_string(e.file_size());
    out.emplace(name, std::move(content));
  }
  return out;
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
