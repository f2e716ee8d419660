#pragma once
// The file side of extraction and rebuilding, shared by the window's roads and
// zorvik-cli: the names an extraction writes, the bytes of its index file,
// reading an index file back and finding its member files, the batches in
// which members are decoded, and whole-file reads.
// Failures are Failure objects of kind FileError carrying the path and the
// system's error code, so that each front end words them itself.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/failure.h"
#include "codec/clsLS11.h"
#include "common/file_io.h"

namespace zorvik::files {

// Where the extraction of an archive goes, derived from the output base B
// (the archive's path without its extension) and the archive's file name.
struct ExtractionLayout {
  std::filesystem::path folder;  // B, or another folder chosen by the caller
  std::string baseName;          // N: the file name part of B
  std::string archiveFileName;   // A: the archive's file name, extension included

  std::filesystem::path indexPath() const;              // folder / N.ls11
  std::string memberName(std::int32_t index) const;     // N.000, N.001, ... N.1000
  std::filesystem::path memberPath(std::int32_t index) const;

  // The window's layout: into the output base B itself, the files named
  // after B's file name, line 1 the archive's file name.
  static ExtractionLayout ForBase(const std::string& base, const std::string& archivePath);
};

// The part of a path after its last folder separator: the file name.
std::string FileNameOf(const std::string& path);

// The output base B of an archive: its path without the extension of its
// file name ("dir/DATA.nb6" gives "dir/DATA"; a "." in a folder name is not
// an extension). No base for a file name without an extension (no ".", or
// only a leading one) or whose stem is "." or "..".
std::optional<std::string> DecodeOutputBase(const std::string& archivePath);

// The index file: line 1 the archive file name, then one member file name per
// member, every line ended by CR LF. Names are the file system's own bytes on
// Linux and the system's code page on Windows, where a name the code page
// cannot hold throws NameNotInCodePageError.
ByteArray IndexFileBytes(const ExtractionLayout& layout, std::size_t memberCount);

// True when the index file can hold every name of the layout (always on Linux).
bool IndexNamesFit(const ExtractionLayout& layout);

// A name that the index file's code page cannot hold, or bytes of an index
// file that are not text in it.
class NameNotInCodePageError : public std::runtime_error {
 public:
  explicit NameNotInCodePageError(const std::string& name);
  const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
};

// An index file read back: line 1 and every further line (CR LF, LF or CR
// line ends; an empty line is a line), the member lines as MemberLinePath
// gives them. An empty file has no line 1. A UTF-8 byte order mark at the
// start means the lines are UTF-8, on every platform; without one, bytes
// that are not text in the code page throw NameNotInCodePageError.
struct IndexFile {
  std::string archiveName;
  std::vector<std::string> memberLines;
};
// Returns false when the bytes hold no line at all (an empty file).
bool ParseIndexFile(ByteSpan bytes, IndexFile& out);

// A member line as a path relative to the index file's folder: "\\" and "/"
// both separate folders, on every platform (an index file written on
// Windows reads the same on Linux; extraction never writes a "\\").
std::string MemberLinePath(std::string line);

// Line 1 must name a plain file: not empty, no folder separator ("/"; on
// Windows also "\" and the drive's ":") or NUL, not "." or "..".
bool IsPlainFileName(const std::string& name);

// True when path is an existing file that holds a program: it starts with an
// ELF header (7F 45 4C 46) or a PE one (4D 5A). Known by content, not by an
// execute bit, which some file systems give every file. A regular file whose
// first bytes cannot be read may be one: that throws the read's FileError,
// named procName.
bool IsProgramFile(const std::string& path, const std::string& procName);
// True when a file's first bytes (four of them, or all it has) are those of a
// program, as above.
bool StartsAsProgram(ByteSpan head);

// The index file's folder part F: its path up to and including the last "/",
// empty when it has none. A member line names the file F + line.
std::string IndexFolderPart(const std::string& indexPath);

// Members are decoded a batch at a time on the codec's threads: a batch holds
// at most kBatchBytes of decoded bytes (one member at least) and at most
// kBatchMembers members.
inline constexpr std::int64_t kBatchBytes = std::int64_t{64} << 20;
inline constexpr std::size_t kBatchMembers = 4096;
enum class BatchUse {
  Decoding,  // counts the decoded bytes the batch holds
  Checking,  // holds no member: counts the stored bytes read, so that a
             // progress display moves in steps of the same size
};
// How many members from first on make one batch of at most maxBytes: at
// least one while first is a member, 0 past the end.
std::size_t BatchFrom(const std::vector<PosEntry>& table, std::size_t first, BatchUse use,
                      std::int64_t maxBytes = kBatchBytes);
// On one thread a small batch decodes as fast, its bytes are still in the
// caches when they are written, and the memory it gives back serves the
// next batch, where a large one takes fresh pages from the system.
inline constexpr std::int64_t kOneThreadBatchBytes = std::int64_t{2} << 20;

// Whole-file read of a path as the program holds it (UTF-8 on Windows).
ByteArray ReadWholeFile(const std::string& path, const std::string& procName);

}  // namespace zorvik::files
