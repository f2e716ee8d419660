#pragma once
// The one failure type of the program. A failure carries its kind, a Japanese
// description for the user and the name of the procedure that was entered last
// when it was raised (the name an unexpected-failure report shows).

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace zorvik {

enum class FailureKind {
  IndexOutOfRange,  // an index outside an array's bounds
  Overflow,         // an integer result outside its type's range
  OutOfMemory,      // a size that cannot be held in memory
  FileError,        // the file system refused an operation
  Conversion,       // a plain byte with no symbol in the dictionary
};

// What each kind is called: `name` in English, as the command line and the
// tests word it; `description` in Japanese, the standard text of a failure
// report (「インデックスが有効範囲にありません。」 and so on). One row per kind,
// in the enum's order.
struct FailureKindText {
  FailureKind kind;
  std::string_view name;
  std::string_view description;
};
inline constexpr FailureKindText kFailureKindTexts[] = {
    {FailureKind::IndexOutOfRange, "index out of range", "インデックスが有効範囲にありません。"},
    {FailureKind::Overflow, "overflow", "オーバーフローしました。"},
    {FailureKind::OutOfMemory, "out of memory", "メモリが不足しています。"},
    {FailureKind::FileError, "file error", "ファイルの操作に失敗しました。"},
    {FailureKind::Conversion, "a byte has no symbol in the dictionary", "変換処理でエラーが発生しました。"},
};

// The row of a kind; a value outside the enum gets the words for an
// unknown failure.
constexpr FailureKindText TextOf(FailureKind kind) {
  for (const FailureKindText& row : kFailureKindTexts)
    if (row.kind == kind) return row;
  return {kind, "unknown failure", "不明なエラーが発生しました。"};
}
constexpr std::string_view NameOf(FailureKind kind) { return TextOf(kind).name; }
constexpr std::string_view DescriptionOf(FailureKind kind) { return TextOf(kind).description; }

class Failure : public std::exception {
 public:
  // Uses the standard description of the kind.
  Failure(FailureKind kind, std::string procName);
  Failure(FailureKind kind, std::string procName, std::string description);
  // A file error: the path concerned and the system's error code travel with
  // it, so that a front end can word the reason in its own language.
  Failure(FailureKind kind, std::string procName, std::string description, std::string path,
          std::error_code code);

  FailureKind kind() const noexcept { return kind_; }
  const std::string& procName() const noexcept { return procName_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& path() const noexcept { return path_; }
  std::error_code code() const noexcept { return code_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  FailureKind kind_;
  std::string procName_;
  std::string description_;
  std::string path_;
  std::error_code code_;
};

}  // namespace zorvik
