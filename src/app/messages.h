#pragma once
// What is wrong with a file, in the user's terms: an archive that does not
// read, a file given to the wrong command, members too large for any
// archive. Each message names the numbers that show the fault, its words
// chosen by the failure's cause; the codec's failure kind and procedure go
// to the detail, which -v shows.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/failure.h"
#include "app/console.h"
#include "codec/clsLS11.h"
#include "codec/layout.h"

namespace zorvik::cli {

using ls11::kLargestArchive;
using ls11::kSmallestArchive;

// The entry table of the archive at path does not read (ReadHeader raised
// failure): a file too short or without the LS11 header is "not an LS11
// archive", an index file is named as such, and an archive's table is
// described by its broken field.
CliError HeaderError(const std::string& path, ByteSpan bytes, const Failure& failure);

// Member `member` of the archive at path does not decode.
CliError MemberError(const std::string& path, ByteSpan bytes, const ArchiveHeader& header, std::size_t member,
                     const Failure& failure);

// An index file given where an archive belongs: text lines whose first
// names a plain file, at least one member line, and the .ls11 extension or
// the first member file beside it.
bool LooksLikeIndexFile(const std::string& path, ByteSpan bytes);

// An archive given where an index file belongs: it starts with the LS11
// header or its entry table reads.
bool LooksLikeArchive(ByteSpan bytes);
CliError ArchiveGivenAsIndex(const std::string& path);

// "the members add up to N bytes; level L can hold at most 2,147,483,647"
CliError MembersTooLarge(const std::string& index, std::uint64_t memberBytes, int level);

// The encoder raised failure for these members at this level: members or an
// archive that pass the largest archive are told so in the user's terms. For
// a rebuild on the archive at base, a member holding a byte that base's
// dictionary lacks is named with the byte, and `instead` says what to do.
CliError EncodeError(const std::string& index, const Failure& failure, std::uint64_t memberBytes, int level,
                     const std::string& base = {}, const std::string& instead = {});

}  // namespace zorvik::cli
