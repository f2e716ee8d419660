#pragma once
// The LZ encoder's work on an archive's members: blocks parsed on threads,
// the dictionary ranked by the literals they leave (or a base archive's
// dictionary kept as it is), and the members' streams for the archive
// writer. Takes plain spans of bytes; the codec's entries are in clsLS11.
// Nothing here throws but std::bad_alloc and, from EncodeArchive, the
// archive writer's overflow.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/progress.h"
#include "codec/engine/archive_writer.h"
#include "codec/engine/lz_parse.h"
#include "codec/stream_limits.h"

namespace zorvik::lz {

// The symbols of a dictionary and the literal prices that follow from them.
struct Ranking {
  ls11::Dictionary dict{};
  SymbolOf symbolOf{};
  LiteralCodes codes{};
  LiteralBits literalBits{};
  std::array<bool, 256> present{};  // whether the byte has a symbol at all
};

// A dictionary kept as it is (a base archive's): each byte gets the first
// symbol that holds it; a dictionary that repeats bytes leaves some bytes
// without one.
Ranking FixedRanking(const ls11::Dictionary& dict);

// Members parsed into streams: the dictionary, each member's entry, and the
// streams for WriteArchive (one unit a member).
struct Encoded {
  Ranking ranking;
  std::vector<ls11::ArchiveEntry> entries;
  std::unique_ptr<ls11::StreamSource> streams;
};

// The members parsed at level (1 to kMaxLevel) on up to `threads` threads,
// adding the bytes parsed to progress (when not null) block by block. With
// fixed, the literals are priced and written by its symbols (REQUIRES: every
// byte of the members has one; ls11::FindMissingSymbol checks it); without,
// the dictionary ranks the literals by count. Every copy keeps limits;
// limits that allow none give literals only.
Encoded EncodeStreams(std::span<const ByteSpan> members, int level, const Ranking* fixed, unsigned threads,
                      Progress* progress, const StreamLimits& limits = {});

// The whole archive with the search given, for tools that measure searches
// of any depth; an archive past the format's 32-bit offsets raises Overflow
// under "EncodeLS11Level".
ByteArray EncodeArchive(std::span<const ByteSpan> members, const LevelParams& params, unsigned threads);

}  // namespace zorvik::lz
