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

#include "base/bytes.h"
#include "codec/engine/lz_code.h"

namespace zorvik::lz {

inline constexpr int kMaxLevel = 9;
inline constexpr std::uint32_t kNoCopyLimit = 0xFFFFFFFFu;

// How a level looks for matches. Every search judges a match by the bits it
// saves over literals.
//  - Fast: per position one probe of a table of eight-byte hashes and one of
//    four-byte hashes, a look at the next position before a match is taken,
//    and longer and longer steps through bytes without matches; level 1
//    looks leaner and enters fewer positions of long copies.
//  - Chain: the nearest eight-byte match, then a chain of the nearest
//    four-byte ones, with the same look at the next position.
//  - Tree: every useful match length from a binary tree of the window's
//    strings, and the cheapest path through them all (an optimal parse).
enum class Search : std::uint8_t { Literals, Fast, Chain, Tree };

// A level's search and the settings it reads; a setting the search does not
// read stays 0 (checked where the levels are defined).
struct LevelParams {
  Search search = Search::Literals;
  unsigned depth = 0;      // Chain: links per position; Tree: nodes per position
  unsigned niceLen = 0;    // a match this long ends the search and is taken (Fast: without the look ahead)
  unsigned tableBits = 0;  // Fast: the most bits of its hashes
  unsigned skipShift = 0;  // Fast: the step grows by one every 2^skipShift misses
  // Fast: a copy longer than 2 * edgeLen enters in the tables only its first
  // and last edgeLen positions (0: every position).
  unsigned edgeLen = 0;
  // Fast: the look at the next position asks the eight-byte table alone,
  // and a copy taken is extended backwards over the literals before it.
  bool lean = false;
};
const LevelParams& ParamsFor(int level);
// The fast search that counts the literals by which the optimal levels rank
// their dictionary: every copy position entered, a whole look at the next
// position, no extension backwards.
const LevelParams& CountingParams();

struct Block {
  const std::uint8_t* data = nullptr;  // the member's first byte
  std::size_t windowStart = 0;         // the first byte copies may reach
  std::size_t begin = 0, end = 0;      // the bytes this block codes
  // The copies the parse may write: at most maxDistance back and maxLength
  // long (kMinCopy or more); every parser searches within them.
  std::uint32_t maxDistance = kNoCopyLimit, maxLength = kNoCopyLimit;
};

// Bits of the literal of each plain byte under the current dictionary.
using LiteralBits = std::array<std::uint8_t, 256>;
using LiteralCounts = std::array<std::uint64_t, 256>;
using SymbolOf = std::array<std::uint8_t, 256>;  // plain byte -> symbol

// The code of each plain byte's literal under the current dictionary: the
// bits of the value of its symbol, and how many (2 to 16).
struct LiteralCode {
  std::uint16_t bits = 0;
  std::uint8_t count = 0;
};
using LiteralCodes = std::array<LiteralCode, 256>;

// Where the tokens go: written as codes when writer is set, else counted by
// literal byte (for the dictionary's ranking).
struct TokenSink {
  BitWriter* writer = nullptr;
  const LiteralCodes* codes = nullptr;  // with writer
  LiteralCounts counts{};

  void Literal(std::uint8_t byte) {
    if (writer != nullptr) {
      const LiteralCode c = (*codes)[byte];
      writer->PutBits(c.bits, c.count);
    } else {
      ++counts[byte];
    }
  }
  void Literals(const std::uint8_t* bytes, std::size_t n) {
    if (writer != nullptr) {
      writer->PutCodes(bytes, n, *codes);
    } else {
      for (std::size_t i = 0; i < n; ++i) ++counts[bytes[i]];
    }
  }
  void Copy(std::uint32_t distance, std::uint32_t length) {
    if (writer == nullptr) return;
    writer->PutValue(256u + distance);
    writer->PutValue(length - kMinCopy);
  }
};

// One thread's working memory, reused from block to block; it grows with
// the largest window the thread has parsed. Positions are the member's,
// kept in 32 bits.
struct Node {
  std::uint32_t price, length, distance;
};
struct Workspace {
  // Per hash of a position's first bytes, the latest position with it: of
  // four bytes (the chains' heads, the tree's roots), of eight (Fast,
  // Chain) and of three (Tree).
  std::vector<std::uint32_t> heads4, heads8, heads3;
  std::vector<std::uint32_t> links;       // Chain: each position's next older one; Tree: its two subtrees (lt, gt)
  // Fast, Chain: literal bits of the block summed from its start (written
  // before they are read, so not zeroed when it grows).
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> prefixBits;
  std::vector<Node> nodes;                // Tree: the cheapest arrival at each position of the block
};

// Parses the block with the level's search and sends its tokens to sink.
void ParseBlock(const Block& block, const LevelParams& params, const LiteralBits& literalBits, Workspace& work,
                TokenSink& sink);

}  // namespace zorvik::lz
