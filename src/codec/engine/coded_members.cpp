// The one choice between the encoders. Contract in coded_members.h.

#include "codec/engine/coded_members.h"

#include <array>

#include "codec/engine/lz_archive.h"

namespace zorvik::ls11 {

// Marks the byte values the dictionary holds in 256 flags, so each member byte costs one lookup;
// with every flag set, no member is read.
std::optional<MissingSymbol> FindMissingSymbol(std::span<const ByteSpan> members, const Dictionary& dict) {
  std::array<bool, 256> present{};
  for (const std::uint8_t b : dict) present[b] = true;
  bool all = true;
  for (const bool p : present) all = all && p;
  if (all) return std::nullopt;  // every dictionary this system writes
  // Members and their bytes are scanned in order, so the first hit is the one to report; an empty
  // member never gives one.
  for (std::size_t k = 0; k < members.size(); ++k)
    for (const std::uint8_t b : members[k])
      if (!present[b]) return MissingSymbol{k, b};
  return std::nullopt;
}

CodedMembers CodeMembers(std::span<const ByteSpan> members, std::int64_t plainBytes, int level,
                         const KeptDictionary* kept, unsigned threads, CountMemory& memory, Progress* progress,
                         const StreamLimits& limits) {
  CodedMembers coded;
  if (level == 0) {
    auto literal = std::make_unique<LiteralEncoder>(members, plainBytes, threads, memory, progress);
    literal->Count();
    // Count has to run before this. kept is read without a null test, hence the requirement at
    // level 0.
    const std::vector<std::int64_t>& sizes = literal->Sizes(kept->codes);
    coded.dict = kept->dict;
    coded.entries.resize(members.size());
    for (std::size_t k = 0; k < members.size(); ++k)
      coded.entries[k] = {sizes[k], static_cast<std::int64_t>(members[k].size())};
    // The encoder is itself the stream source, so the result takes ownership of it.
    coded.streams = std::move(literal);
    return coded;
  }
  // Without kept the empty ranking goes unused: the null pointer passed below makes the encoder
  // rank its own.
  const lz::Ranking fixed = kept != nullptr ? lz::FixedRanking(kept->dict) : lz::Ranking{};
  lz::Encoded encoded = lz::EncodeStreams(members, level, kept != nullptr ? &fixed : nullptr, threads, progress, limits);
  coded.dict = encoded.ranking.dict;
  coded.entries = std::move(encoded.entries);
  coded.streams = std::move(encoded.streams);
  return coded;
}

}  // namespace zorvik::ls11
