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
