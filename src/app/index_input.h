#pragma once
// An index file and the member files it lists, read for build and diff.

#include <cstdint>
#include <string>
#include <vector>

#include "app/archive_files.h"
#include "app/console.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {

// An index file read for build: line 1 checked as a plain file name when
// line1NamesArchive, at least one member line, none empty.
files::IndexFile ReadIndex(const std::string& index, bool line1NamesArchive);
// The member files an index file lists, relative to its folder; a file that
// does not read is named with its line.
MemberList ReadMembers(Console& console, const std::string& index, const files::IndexFile& parsed);

// Member k's file, one at a time, for a build that does not hold every
// member at once: its path (the index file's folder part, then its line as a
// path), and its bytes read whole, a file that does not read named with its
// line as ReadMembers names it.
std::string MemberFilePath(const std::string& index, const files::IndexFile& parsed, std::size_t k);
ByteArray ReadMemberFile(const std::string& index, const files::IndexFile& parsed, std::size_t k);

// The member files' sizes as the file system gives them, added up, so that
// members too large for an archive are refused before they are read. A file
// whose size cannot be had counts 0: reading it reports why.
std::uint64_t MemberFileBytes(const std::string& index, const files::IndexFile& parsed);
std::uint64_t MemberBytes(const MemberList& members);

// Whether diff takes path as an index file: it names itself by its type
// (.ls11, in any letter case); anything else is read as an archive.
bool IsIndexFileName(const std::string& path);

// The member files of an index file as diff compares them with an archive:
// their bytes and each one's line, which names it. Line 1 names nothing here.
struct IndexedMembers {
  MemberList files;
  std::vector<std::string> lines;
};
IndexedMembers ReadIndexedMembers(const std::string& index);

}  // namespace zorvik::cli
