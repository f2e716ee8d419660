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

// The standard description of a kind: 「インデックスが有効範囲にありません。」 and so on.
std::string_view DescriptionOf(FailureKind kind);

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
