/*
 * Turns whole files into lines of text and lines back into whole files. Reading loads every byte
 * first, picks the encoding from a leading mark, then splits and converts one line per call.
 * Writing converts each line into a memory buffer, and a Close passes that buffer to an atomic
 * file that replaces the target at once or along with a batch. Failures carry the current
 * GStr_ProcName, except those of the atomic file, which keeps the name it was created with.
 */
#include "common/FileSystemObject.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/modCommon.h"

namespace zorvik {

std::optional<std::string> LineReader::Next() {
  if (AtEnd()) return std::nullopt;
  const std::size_t start = pos_;
  while (pos_ < bytes_.size() && bytes_[pos_] != '\r' && bytes_[pos_] != '\n') ++pos_;
  std::string line(reinterpret_cast<const char*>(bytes_.data()) + start, pos_ - start);
  if (pos_ < bytes_.size()) {
    // CR LF counts as one line end: in "a\r\nb" the scan stops at 1, this moves to 2 and the next
    // step to 3, where "b" starts. Without it an empty line would appear between them.
    if (bytes_[pos_] == '\r' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }
  return line;
}

platform::IndexEncoding TakeByteOrderMark(ByteSpan& bytes) noexcept {
  constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
  // The size test comes first because std::equal reads three bytes.
  if (bytes.size() < 3 || !std::equal(kMark, kMark + 3, bytes.begin())) return platform::IndexEncoding::CodePage;
  bytes = bytes.subspan(3);
  return platform::IndexEncoding::Utf8;
}

namespace {
// The span is a by-value copy, so the caller's view keeps its mark.
platform::IndexEncoding EncodingOf(ByteSpan bytes) { return TakeByteOrderMark(bytes); }
ByteSpan WithoutMark(ByteSpan bytes) {
  TakeByteOrderMark(bytes);
  return bytes;
}
}  // namespace

// reader_ views the buffer owned by bytes_, so bytes_ must stay declared before it.
TextStream::TextStream(ByteArray bytes, std::string path)
    : bytes_(std::move(bytes)),
      encoding_(EncodingOf(bytes_)),
      reader_(WithoutMark(bytes_)),
      path_(std::move(path)) {}

std::optional<std::string> TextStream::ReadTextLine() {
  std::optional<std::string> line = reader_.Next();
  if (!line)
    throw fileio::FileFailure(GStr_ProcName, fileio::kActionRead, path_, std::make_error_code(std::errc::io_error),
                              "ファイルの終わりを越えて読み込もうとしました。");
  return platform::FromIndexText(*line, encoding_);
}

std::string TextStream::ReadLine() {
  std::optional<std::string> text = ReadTextLine();
  // The end of the file has already thrown in ReadTextLine, so nullopt here means only a failed
  // conversion.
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

// The target stays unchanged until the batch commits. file_ is moved from here, so this writer
// must not be used again.
void TextWriter::Close(fileio::FileBatch& batch) {
  file_.Write(pending_);
  batch.Add(std::move(file_));
}

std::string NameNotInCodePage() {
  return "名前にコード ページ " + platform::IndexCodePageName() + " で表せない文字があります。";
}

bool FileSystemObject::FileExists(const std::string& path) const noexcept {
  if (path.empty() || fileio::HasNul(path)) return false;
  std::error_code ec;
  // With ec given, a failed query such as a denied one yields false, the same as a missing file.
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
