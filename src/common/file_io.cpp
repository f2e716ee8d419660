#include "common/file_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

#include "common/file_io_platform.h"

namespace zorvik::fileio {

namespace detail {

std::error_code Errno(int error) { return {error, std::generic_category()}; }

// Eight hex digits that differ from call to call and from process to process.
std::string RandomSuffix() {
  static std::mt19937_64 engine{std::random_device{}() ^ (std::uint64_t(ProcessId()) << 32)};
  char text[17];
  std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(engine() & 0xFFFFFFFFu));
  return text;
}

const char* ErrnoReason(int error) {
  switch (error) {
    case ENOENT: return "ファイルまたはフォルダーが見つかりません。";
    case ENOTDIR: return "パスの途中にフォルダーでないものがあります。";
    case EACCES:
    case EPERM: return "アクセスが拒否されました。";
    case ENOSPC: return "ディスクの空き容量が不足しています。";
#ifdef EDQUOT
    case EDQUOT: return kReasonQuota;
#endif
    case EROFS: return "読み取り専用のファイル システムです。";
    case EISDIR: return "フォルダーです。";
    case EEXIST: return "同じ名前のファイルまたはフォルダーが既にあります。";
    case ENAMETOOLONG: return "名前が長すぎます。";
    case EIO: return "入出力エラーが発生しました。";
    case EFBIG: return "ファイルが大きすぎます。";
#ifdef ELOOP
    case ELOOP: return kReasonTooManyLinks;
#endif
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return "ファイルは使用中です。";
    case EMFILE:
    case ENFILE: return "開いているファイルが多すぎます。";
    case ENOMEM: return "メモリが不足しています。";
    case EINVAL: return "名前が正しくありません。";
    default: return nullptr;
  }
}

}  // namespace detail

std::string ReasonText(std::error_code code) {
  if (code.category() == std::generic_category())
    if (const char* text = detail::ErrnoReason(code.value())) return text;
  if (code.category() == std::system_category()) return detail::SystemReason(code.value());
  return code.message();
}

std::string FileErrorDescription(std::string_view action, const std::string& path, std::error_code code,
                                 std::string_view reason) {
  std::string text = "「" + path + "」";
  text += action;
  text += "。";
  text += reason.empty() ? ReasonText(code) : std::string(reason);
  return text;
}

Failure FileFailure(const std::string& procName, std::string_view action, const std::string& path,
                    std::error_code code, std::string_view reason) {
  return Failure(FailureKind::FileError, procName, FileErrorDescription(action, path, code, reason), path, code);
}

bool HasNul(const std::string& path) noexcept { return path.find('\0') != std::string::npos; }

void WriteFileAtomic(const std::string& target, ByteSpan data, bool replaceExisting, const std::string& procName) {
  AtomicFile file(target, replaceExisting, procName);
  file.Write(data);
  file.Commit();
}

}  // namespace zorvik::fileio
