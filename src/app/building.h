#pragma once
// The building road's reading, one for the window and zorvik-cli: the member
// files an index file lists, read whole in line order. The index file itself
// is read by each front end (the window line by line as the text stream
// gives them, the command line whole, to word a bad line), and the archive
// is written by SaveWhole (common/modCommon.h).

#include <cstddef>
#include <functional>
#include <string>

#include "base/bytes.h"
#include "codec/clsLS11.h"

namespace zorvik::roads {

// The next member line into line; false after the last.
using MemberLines = std::function<bool(std::string& line)>;
// Reads member k's file at path whole.
using MemberFileReader = std::function<ByteArray(const std::string& path, std::size_t k)>;

// Every member line names a file relative to the index file's folder: the
// folder part of indexPath, then the line (its "\\" and "/" both folder
// separators). step(k + 1), when given, follows member k's read.
MemberList ReadMembers(const std::string& indexPath, const MemberLines& lines, const MemberFileReader& read,
                       const std::function<void(std::size_t done)>& step = {});

}  // namespace zorvik::roads
