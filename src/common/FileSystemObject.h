#pragma once
// The file-system component the roads use: existence tests, folder creation
// and line-oriented text files. Text is written without a byte-order mark; it
// is the file system's own 8-bit bytes on Linux and the system's code page
// (CP_ACP) on Windows, converted from and to the program's UTF-8 line by
// line. A file read that starts with a UTF-8 byte-order mark is read as UTF-8
// without the mark, on both. A failing call throws a FileError Failure named
// after the calling procedure (GStr_ProcName at the time of the call).

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "common/file_io.h"
#include "common/platform.h"

namespace zorvik {

// Splits bytes into lines. A line ends at CR LF, LF or CR; the text after the
// last line end, if any, is the last line. No bytes, no line.
class LineReader {
 public:
  explicit LineReader(ByteSpan bytes) : bytes_(bytes) {}
  bool AtEnd() const noexcept { return pos_ >= bytes_.size(); }
  // The next line without its line end; std::nullopt at the end.
  std::optional<std::string> Next();

 private:
  ByteSpan bytes_;
  std::size_t pos_ = 0;
};

// How a text file's bytes are text: a UTF-8 byte-order mark at the start
// means UTF-8 and is dropped from bytes; without one they are the code
// page's.
platform::IndexEncoding TakeByteOrderMark(ByteSpan& bytes) noexcept;

// A text file open for reading: its lines, one at a time.
class TextStream {
 public:
  TextStream(ByteArray bytes, std::string path);
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  // The next line without its line end. Reading past the last line fails,
  // and so does a line that is not text in the file's encoding.
  std::string ReadLine();
  // The same, but a line that is not text gives nullopt.
  std::optional<std::string> ReadTextLine();
  // True once the last line has been read.
  bool AtEndOfStream() const noexcept { return reader_.AtEnd(); }

 private:
  ByteArray bytes_;
  platform::IndexEncoding encoding_;
  LineReader reader_;
  std::string path_;
};

// A text file being written: lines gather in memory, and Close replaces the
// file atomically. Creating one refuses a target that cannot be replaced
// (read-only, not a regular file, no right to write) before anything else is
// written. Destroyed unclosed, it leaves the old file as it was.
class TextWriter {
 public:
  TextWriter(const std::string& path, const std::string& procName) : file_(path, true, procName), path_(path) {}
  // Appends text and CR LF. Text the code page cannot hold fails.
  void WriteLine(const std::string& text);
  void Close();
  // Writes the file to its temporary and hands it to batch, which puts it
  // in place with the batch's other files.
  void Close(fileio::FileBatch& batch);

 private:
  fileio::AtomicFile file_;
  std::string path_;
  ByteArray pending_;
};

// The reason given for a name that the index file's code page cannot hold.
std::string NameNotInCodePage();

class FileSystemObject {
 public:
  // True only for an existing regular file (a link to one included).
  bool FileExists(const std::string& path) const noexcept;
  // True for an existing folder (a link to one included).
  bool FolderExists(const std::string& path) const noexcept;
  // Makes one folder level; its parent must exist.
  void CreateFolder(const std::string& path) const;
  // Opens an existing file for reading; a missing file fails.
  TextStream OpenTextFile(const std::string& path) const;
  // Starts writing a text file that replaces any file of that name.
  TextWriter CreateTextFile(const std::string& path) const;
};

}  // namespace zorvik
