#pragma once
// What is wrong with an index file from another editor, in the user's terms:
// one that is no text (a picture), UTF-16 (Notepad's "Unicode"), a line that
// holds a NUL byte or is not text in the encoding it is read in, and the
// hints for a member line that names no file (a trailing space, an empty
// last line, a name in another encoding).

#include <cstddef>
#include <string>

#include "app/archive_files.h"
#include "base/bytes.h"
#include "app/console.h"

namespace zorvik::cli {

// Throws CliError when the bytes of index cannot be an index file: binary,
// UTF-16, or a line that holds a NUL byte.
void CheckIndexBytes(const std::string& index, ByteSpan bytes);

// The error for an index file whose line is not text in the encoding it is
// read in (ParseIndexFile threw NameNotInCodePageError): the line, the
// encoding, and how to mark UTF-8.
CliError NotTextInEncoding(const std::string& index, ByteSpan bytes);

// "empty member name", with "; an empty last line: remove it" for the last.
std::string EmptyMemberReason(const files::IndexFile& parsed, std::size_t member);

// What may explain that the file of member line `member` (0: line 2) could
// not be read, as "; ..." to add to the reason, or "": the line ends in a
// space, or it is not text in the encoding it was read in. Reads index again.
std::string MemberLineHint(const std::string& index, std::size_t member);

}  // namespace zorvik::cli
