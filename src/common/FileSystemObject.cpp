#include "common/FileSystemObject.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/modCommon.h"
#include "common/platform_text.h"

namespace zorvik {

std::optional<std::string> LineReader::Next() {
  if (AtEnd()) return std::nullopt;
  const std::size_t start = pos_;
  while (pos_ < bytes_.size() && bytes_[pos_] != '\r' && bytes_[pos_] != '\n') ++pos_;
  std::string line(reinterpret_cast<const char*>(bytes_.data()) + start, pos_ - start);
  if (pos_ < bytes_.size()) {
    if (bytes_[pos_] == '\r' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }
  return line;
}

std::string TextStream::ReadLine() {
  std::optional<std::string> line = reader_.Next();
  if (!line)
    throw fileio::FileFailure(GStr_ProcName, fileio::kActionRead, path_, std::make_error_code(std::errc::io_error),
                              "ファイルの終わりを越えて読み込もうとしました。");
  std::optional<std::string> text = platform::FromIndexText(*line);
  if (!text)
    throw fileio::FileFailure(GStr_ProcName, fileio::kActionRead, path_,
                              std::make_error_code(std::errc::illegal_byte_sequence),
                              "コード ページ " + platform::IndexCodePageName() + " の文字でないバイトがあります。");
  return std::move(*text);
}

void TextWriter::WriteLine(const std::string& text) {
  // The run entry has refused names the code page cannot hold; this is the
  // last guard, before anything is written.
  const std::optional<std::string> bytes = platform::ToIndexText(text);
  if (!bytes)
    throw fileio::FileFailure(GStr_ProcName, fileio::kActionWrite, path_,
                              std::make_error_code(std::errc::illegal_byte_sequence), NameNotInCodePage());
  pending_.insert(pending_.end(), bytes->begin(), bytes->end());
  pending_.push_back('\r');
  pending_.push_back('\n');
}

void TextWriter::Close() {
  file_.Write(pending_);
  file_.Commit();
}

std::string NameNotInCodePage() {
  return "名前にコード ページ " + platform::IndexCodePageName() + " で表せない文字があります。";
}

bool FileSystemObject::FileExists(const std::string& path) const noexcept {
  if (path.empty() || fileio::HasNul(path)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::ToPath(path), ec);
}

bool FileSystemObject::FolderExists(const std::string& path) const noexcept {
  if (path.empty() || fileio::HasNul(path)) return false;
  std::error_code ec;
  return std::filesystem::is_directory(platform::ToPath(path), ec);
}

void FileSystemObject::CreateFolder(const std::string& path) const {
  std::error_code ec;
  if (fileio::HasNul(path)) ec = std::make_error_code(std::errc::invalid_argument);
  // create_directory answers false without an error for an existing folder;
  // only a new folder counts as made.
  else if (!std::filesystem::create_directory(platform::ToPath(path), ec) && !ec)
    ec = std::make_error_code(std::errc::file_exists);
  if (ec) throw fileio::FileFailure(GStr_ProcName, fileio::kActionCreateFolder, path, ec);
}

TextStream FileSystemObject::OpenTextFile(const std::string& path) const {
  return TextStream(fileio::ReadWholeFile(path, GStr_ProcName), path);
}

TextWriter FileSystemObject::CreateTextFile(const std::string& path) const { return TextWriter(path, GStr_ProcName); }

}  // namespace zorvik
