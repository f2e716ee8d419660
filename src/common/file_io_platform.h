#pragma once
// What the two halves of the file layer (file_io_posix.cpp,
// file_io_win32.cpp) share with its common part (file_io.cpp).

#include <string>
#include <system_error>

namespace zorvik::fileio::detail {

inline constexpr char kReasonQuota[] = "ディスク クォータを超えました。";
inline constexpr char kReasonTooManyLinks[] = "シンボリック リンクの参照が多すぎます。";
inline constexpr char kReasonLink[] = "シンボリック リンクです。";
inline constexpr char kReasonNotRegular[] = "通常のファイルではありません。";
inline constexpr char kReasonReadOnly[] = "読み取り専用のファイルです。";

std::error_code Errno(int error);
// The Japanese text of an errno value, or nullptr.
const char* ErrnoReason(int error);
// Eight hex digits for a temporary file's name.
std::string RandomSuffix();

// Per platform:
int ProcessId();
// The text of a system-category code (errno on POSIX, a Win32 error code on
// Windows).
std::string SystemReason(int code);

#ifdef _WIN32
// A Win32 error code as an errno value where one means the same, else in
// the system category.
std::error_code Win32Error(unsigned long code);
#endif

}  // namespace zorvik::fileio::detail
