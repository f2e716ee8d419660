#pragma once
// The one failure type of the program. A failure carries its kind, a Japanese
// description for the user, the name of the procedure that was entered last
// when it was raised (the name an unexpected-failure report shows) and, for
// a fault of the archive or the members, its cause: what a front end words
// for the user. The cause never depends on a procedure's name.

#include <cstddef>
#include <cstdint>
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

// What is wrong with the archive or the members, where the codec knows it.
enum class FailureCause {
  None,             // no cause of the format's own (file errors, memory, ...)
  FileTooShort,     // the file ends before the header, dictionary or first entry
  TableNotWhole,    // the entry table is not a whole number of entries
  TablePastEnd,     // the entry table runs past the end of the file
  FieldTooLarge,    // a table field above 2147483647
  StreamPastEnd,    // a member's stream runs past the end of the file
  PrefixTooLong,    // a code's prefix longer than 31 bits
  ValueTooLarge,    // a code's value above 2147483647
  CopyBeforeStart,  // a copy's distance reaches before the first symbol
  LengthTooLarge,   // a copy's length value above 2147483644
  OutputCount,      // the symbols of one stream passing 2147483647
  NoSymbols,        // a stream that yields no symbol for a member of some bytes
  NoMembers,        // an encoding of no member at all
  TooLarge,         // members or an archive passing 2147483647 bytes
  NoSymbolForByte,  // a plain byte that the dictionary does not hold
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
  // A fault of the archive or the members, with the standard description.
  Failure(FailureKind kind, std::string procName, FailureCause cause);
  // A file error: the path concerned and the system's error code travel with
  // it, so that a front end can word the reason in its own language.
  Failure(FailureKind kind, std::string procName, std::string description, std::string path,
          std::error_code code);

  FailureKind kind() const noexcept { return kind_; }
  const std::string& procName() const noexcept { return procName_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& path() const noexcept { return path_; }
  std::error_code code() const noexcept { return code_; }
  FailureCause cause() const noexcept { return cause_; }
  // For NoSymbolForByte: the member (its index in the list being coded)
  // and the byte value that has no symbol; -1 when not known.
  std::int64_t member() const noexcept { return member_; }
  int byteValue() const noexcept { return byte_; }
  Failure& At(std::int64_t member, int byteValue) noexcept {
    member_ = member;
    byte_ = byteValue;
    return *this;
  }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  FailureKind kind_;
  std::string procName_;
  std::string description_;
  std::string path_;
  std::error_code code_;
  FailureCause cause_ = FailureCause::None;
  std::int64_t member_ = -1;
  int byte_ = -1;
};

}  // namespace zorvik
