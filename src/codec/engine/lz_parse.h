#pragma once
// The LZ encoder's parsers: they cut one block of a member into literals and
// copies. A block is a range of a member's bytes; its copies may reach back
// into the window before it (the history), never beyond the member's first
// byte, and its tokens end exactly at the block's end. Matching works on the
// plain bytes: the dictionary is a permutation, so equal bytes are equal
// symbols, and only the literal prices depend on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/engine/lz_code.h"

namespace zorvik::lz {

inline constexpr int kMaxLevel = 9;

// How a level searches. Levels below kFirstOptimalLevel take the matches of
// hash chains one position at a time; the others find every useful match
// length with a binary tree and choose the cheapest path through them.
inline constexpr int kFirstOptimalLevel = 4;
struct LevelParams {
  unsigned depth;    // chain links or tree nodes visited per position
  unsigned niceLen;  // a match this long ends the search
  bool lazy;         // chains: try the next position before taking a match
  unsigned hashBytes;  // chains: bytes that pick a chain (3 or 4)
  bool longHash = false;  // chains: also the nearest match of eight bytes
  unsigned tableBits = 17;  // level 1: the most bits of its hashes
  unsigned skipShift = 0;   // level 1: the step grows by one every 2^skipShift misses
};
const LevelParams& ParamsFor(int level);

struct Block {
  const std::uint8_t* data = nullptr;  // the member's first byte
  std::size_t windowStart = 0;         // the first byte copies may reach
  std::size_t begin = 0, end = 0;      // the bytes this block codes
};

// Bits of the literal of each plain byte under the current dictionary.
using LiteralBits = std::array<std::uint8_t, 256>;
using LiteralCounts = std::array<std::uint64_t, 256>;
using SymbolOf = std::array<std::uint8_t, 256>;  // plain byte -> symbol

// Where the tokens go: counted by literal byte always, written as codes when
// writer is set.
struct TokenSink {
  BitWriter* writer = nullptr;
  const SymbolOf* symbolOf = nullptr;
  LiteralCounts counts{};

  void Literal(std::uint8_t byte) {
    ++counts[byte];
    if (writer != nullptr) writer->PutValue((*symbolOf)[byte]);
  }
  void Copy(std::uint32_t distance, std::uint32_t length) {
    if (writer == nullptr) return;
    writer->PutValue(256u + distance);
    writer->PutValue(length - kMinCopy);
  }
};

// One thread's working memory, reused from block to block; it grows with
// the largest window the thread has parsed.
struct Node {
  std::uint32_t price, length, distance;
};
struct Workspace {
  std::vector<std::uint32_t> head, head3, links, prefixBits;
  std::vector<Node> nodes;
};

// Parses the block with the level's search and sends its tokens to sink.
void ParseBlock(const Block& block, const LevelParams& params, bool optimal, const LiteralBits& literalBits,
                Workspace& work, TokenSink& sink);

}  // namespace zorvik::lz
