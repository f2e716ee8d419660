#pragma once
// What an archive's entry table says about the bytes around its streams:
// streams that run past the end of a file cut short, and bytes after the
// last stream that no member owns.

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {

// Whether entry e's stream runs past a file of fileSize bytes (a stream of
// no bytes never does).
bool RunsPastTheEnd(const PosEntry& e, std::uint64_t fileSize);

// The bytes after the furthest-reaching stream (after the entry table when
// no stream holds a byte); 0 when none.
std::uint64_t BytesAfterTheStreams(ByteSpan archive, const ArchiveHeader& header);

// -v of build --base: why the base's layout was not kept ("16 bytes after
// the last stream were not kept" when that is the only difference, or that
// its streams are not back to back in table order), or "" when it was.
std::string LayoutNotKept(const std::string& basePath, ByteSpan base, const ArchiveHeader& header);

}  // namespace zorvik::cli
