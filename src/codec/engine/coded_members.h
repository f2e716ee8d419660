#pragma once
// The one choice between the encoders for members coded apart from the
// named procedures: an LZ level, and every level of a rebuild on a base
// archive. Level 0 writes literals only with the literal encoder; levels 1
// to 9 parse with the LZ encoder. A base's dictionary is kept as it is;
// without one the LZ encoder ranks its own. Also the one check that every
// byte to be coded has a symbol in a kept dictionary.
//
// Nothing here throws but std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/progress.h"
#include "codec/engine/archive_writer.h"
#include "codec/engine/literal_encoder.h"
#include "codec/engine/stream_coder.h"
#include "codec/layout.h"
#include "codec/stream_limits.h"

namespace zorvik::ls11 {

// A base archive's dictionary kept as it is, and its literal codes: each
// plain byte to the code of the first symbol that holds it.
struct KeptDictionary {
  Dictionary dict{};
  CodeTable codes{};
};

// Members coded: the dictionary, each member's entry, and their streams
// for WriteArchive.
struct CodedMembers {
  Dictionary dict{};
  std::vector<ArchiveEntry> entries;
  std::unique_ptr<StreamSource> streams;
};

// A byte of the members that the dictionary does not hold: the first
// member (index in members) holding one, and the first such byte in it.
struct MissingSymbol {
  std::size_t member = 0;
  std::uint8_t byte = 0;
};
std::optional<MissingSymbol> FindMissingSymbol(std::span<const ByteSpan> members, const Dictionary& dict);

// The members coded at level (0 to 9) on up to `threads` threads, adding
// the bytes coded to progress (when not null); plainBytes: their sum. At
// levels 1 to 9 every copy keeps limits (level 0 writes no copy).
// REQUIRES: kept at level 0; with kept, no MissingSymbol.
CodedMembers CodeMembers(std::span<const ByteSpan> members, std::int64_t plainBytes, int level,
                         const KeptDictionary* kept, unsigned threads, CountMemory& memory, Progress* progress,
                         const StreamLimits& limits = {});

}  // namespace zorvik::ls11
