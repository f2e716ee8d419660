// The levels of the LZ encoder, and the choice of the parser a level's
// search names; the parsers are in lz_fast.cpp, lz_chain.cpp and
// lz_tree.cpp.

#include "codec/engine/lz_parse.h"

#include <algorithm>

#include "codec/engine/lz_search.h"

namespace zorvik::lz {
namespace {

// The index is the level. A row left out would default to Search::Literals and still pass the
// check below, so a higher kMaxLevel needs its own row here.
constexpr std::array<LevelParams, kMaxLevel + 1> kLevels{{
    {.search = Search::Literals},  // 0: every byte a literal (the codec's level 0 is the literal encoder)
    {.search = Search::Fast, .niceLen = 32, .tableBits = 15, .skipShift = 5, .edgeLen = 8, .lean = true},
    {.search = Search::Chain, .depth = 5, .niceLen = 64},
    {.search = Search::Chain, .depth = 16, .niceLen = 128},
    {.search = Search::Tree, .depth = 4, .niceLen = 24},
    {.search = Search::Tree, .depth = 6, .niceLen = 32},
    {.search = Search::Tree, .depth = 8, .niceLen = 48},
    {.search = Search::Tree, .depth = 12, .niceLen = 64},
    {.search = Search::Tree, .depth = 16, .niceLen = 96},
    {.search = Search::Tree, .depth = 16, .niceLen = 160},
}};

// With skipShift 5 the first 32 misses in a row step one byte each, the next 32 two bytes.
constexpr LevelParams kCounting{.search = Search::Fast, .niceLen = 32, .tableBits = 15, .skipShift = 5};

// A row sets exactly the settings its search reads.
constexpr bool SetsWhatItReads(const LevelParams& p) {
  const bool fastOnly = p.tableBits != 0 || p.skipShift != 0 || p.edgeLen != 0 || p.lean;
  switch (p.search) {
    case Search::Literals:
      return p.depth == 0 && p.niceLen == 0 && !fastOnly;
    case Search::Fast:
      // HashBitsFor clamps to between 8 and tableBits, and std::clamp is undefined when the upper
      // bound is the lower one.
      return p.depth == 0 && p.niceLen >= kMinCopy && p.tableBits >= 8 && p.tableBits <= 24;
    case Search::Chain:
      return p.depth > 1 && p.niceLen >= kMinCopy && !fastOnly;
    case Search::Tree:
      // At depth 0 the tree walk would stop before its first node, leaving only matches from the
      // three-byte table.
      return p.depth > 0 && p.niceLen >= kMinCopy && !fastOnly;
  }
  return false;
}
static_assert(std::all_of(kLevels.begin(), kLevels.end(), SetsWhatItReads) && SetsWhatItReads(kCounting));
static_assert(kLevels[0].search == Search::Literals);

}  // namespace

// A negative level converts to a huge index, so at() throws std::out_of_range for it as for one
// above kMaxLevel.
const LevelParams& ParamsFor(int level) { return kLevels.at(static_cast<std::size_t>(level)); }

const LevelParams& CountingParams() { return kCounting; }

void ParseBlock(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
                TokenSink& sink) {
  // An empty block sends no tokens; returning here also spares filling the hash tables, which each
  // parser does when constructed.
  if (block.begin == block.end) return;
  switch (params.search) {
    case Search::Literals:
      for (std::size_t i = block.begin; i < block.end; ++i) sink.Literal(block.data[i]);
      break;
    case Search::Fast:
      ParseFast(block, params, literalBits, work, sink);
      break;
    case Search::Chain:
      ParseChain(block, params, literalBits, work, sink);
      break;
    case Search::Tree:
      // Unlike the greedy parsers, this one sends nothing to sink until the whole block is priced.
      ParseTree(block, params, literalBits, work, sink);
      break;
  }
}

}  // namespace zorvik::lz
