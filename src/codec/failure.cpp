/*
 * Turns a failure kind into its fixed user text and builds exceptions that own their strings, the
 * shortest constructor delegating with that text.
 */
#include "codec/failure.h"

#include <utility>

namespace zorvik {

std::string_view DescriptionOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::IndexOutOfRange: return "インデックスが有効範囲にありません。";
    case FailureKind::Overflow: return "オーバーフローしました。";
    case FailureKind::OutOfMemory: return "メモリが不足しています。";
    case FailureKind::FileError: return "ファイルの操作に失敗しました。";
    case FailureKind::Conversion: return "変換処理でエラーが発生しました。";
  }
  // Reached only by a value matching no enumerator, such as a cast integer; without a default
  // label, compilers can warn about an unhandled kind.
  return "不明なエラーが発生しました。";
}

Failure::Failure(FailureKind kind, std::string procName)
    : Failure(kind, std::move(procName), std::string(DescriptionOf(kind))) {}

// Leaves path_ empty and code_ at zero, which tests false.
Failure::Failure(FailureKind kind, std::string procName, std::string description)
    : kind_(kind), procName_(std::move(procName)), description_(std::move(description)) {}

Failure::Failure(FailureKind kind, std::string procName, std::string description, std::string path,
                 std::error_code code)
    : kind_(kind),
      procName_(std::move(procName)),
      description_(std::move(description)),
      path_(std::move(path)),
      code_(code) {}

}  // namespace zorvik
