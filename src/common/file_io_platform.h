#pragma once
// The file layer's words for the system's refusals, shared by its common part
// (file_io.cpp) and the platform files.

#include <string>
#include <system_error>

namespace zorvik::fileio::detail {

inline constexpr char kReasonQuota[] = "ディスク クォータを超えました。";
inline constexpr char kReasonTooManyLinks[] = "シンボリック リンクの参照が多すぎます。";
inline constexpr char kReasonLink[] = "シンボリック リンクです。";
inline constexpr char kReasonNotRegular[] = "通常のファイルではありません。";
inline constexpr char kReasonReadOnly[] = "読み取り専用のファイルです。";

// The Japanese text of an errno value, or nullptr.
const char* ErrnoReason(int error);

}  // namespace zorvik::fileio::detail

#include <cstdint>
#include <vector>

#include "common/platform.h"

namespace zorvik::fileio::detail {

// A batch's record of one rename, the names within the journal's folder.
struct JournalEntry {
  bool replacing = false;  // an old file is at target
  platform::FileId id;     // the new file
  std::string temp, target;
};
// The journal of the batches of the folder (with its separator, or "").
std::string JournalPath(const std::string& folder);
// Writes the journal and, with flush, puts it and the folder's record of it
// on disk.
std::error_code WriteJournal(const std::string& folder, const std::vector<JournalEntry>& entries, bool flush = true);
// True for the name of a temporary file of AtomicFile: ".~NAME." and eight
// lowercase hex digits.
bool IsTemporaryName(const std::string& name);

}  // namespace zorvik::fileio::detail
