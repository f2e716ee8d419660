#pragma once
// Making LS11 member streams and archives by hand or at random, for tests,
// fuzz seeds and benchmarks: a bit writer that speaks the format's codes and
// tokens, a generator of valid and near-valid streams, and an assembler of
// archives with any table and any placement of the streams.

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "base/bytes.h"
#include "codec/clsLS11.h"
#include "codec/engine/stream_decoder.h"

namespace zorvik::gen {

// Bits in stream order: the first bit is the top bit of the first byte.
class StreamWriter {
 public:
  // The low `count` bits of bits, the highest of them first (count <= 64).
  StreamWriter& Bits(std::uint64_t bits, unsigned count);
  StreamWriter& Ones(std::size_t count);
  // A code of length k with the given suffix: k - 1 one-bits, a zero-bit,
  // then the suffix in k bits. Any k >= 1, including ones no value has.
  StreamWriter& Code(unsigned k, std::uint64_t suffix);
  // The code of the value v, k = floor(log2(v + 2)); v up to 2^32 - 3.
  StreamWriter& Value(std::uint64_t v);
  // Tokens: a literal symbol, a copy (distance d >= 0, length value w; d = 0
  // is the no-op value 256 and is followed by no length), the no-op alone.
  StreamWriter& Literal(unsigned symbol) { return Value(symbol); }
  StreamWriter& Copy(std::uint64_t distance, std::uint64_t lengthValue);
  StreamWriter& NoOp() { return Value(256); }

  std::size_t BitCount() const { return bitCount_; }
  // The bytes so far, the last one completed with zero-bits.
  ByteArray Bytes() const { return bytes_; }
  // Bytes() as the encoder ends a stream: one 00 more when the bits end on a
  // byte boundary.
  ByteArray Flushed() const;

 private:
  ByteArray bytes_;
  std::size_t bitCount_ = 0;
};

// Shorthand for fixtures: the byte values given; a member list of the byte
// arrays given.
ByteArray Bytes(std::initializer_list<int> values);
MemberList Members(std::initializer_list<ByteArray> members);

// Shorthand: the stream of the literal symbols given, as the encoder writes it.
ByteArray LiteralStream(std::initializer_list<unsigned> symbols);

struct GeneratedStream {
  ByteArray bytes;
  // Whether symbols holds exactly what the stream decodes to. True for the
  // valid streams; the near-valid ones are to be judged by a model.
  bool known = false;
  ByteArray symbols;
};

// Random streams from one seed; the same seed gives the same streams.
class StreamGenerator {
 public:
  explicit StreamGenerator(std::uint64_t seed) : rng_(seed) {}

  // A stream made by the rules: literals (skewed towards small symbols),
  // copies with overlap, distance 1, far distances and lengths of 256 and
  // more, the no-op value 256, codes of 2 to 34 bits at every even bit position;
  // ended by zero padding (sometimes whole 00 bytes more) or by a token cut
  // off at a byte boundary (a partial code, or a distance without its length).
  GeneratedStream Valid(std::size_t maxTokens = 64);

  // A valid stream with one fault or oddity: a bit flipped, a byte cut off or
  // garbage appended, a copy reaching before the first symbol, a prefix of 31
  // or more one-bits, an overflowing value or length value, no symbol at all,
  // random bytes. Most fail; some decode all the same.
  GeneratedStream NearValid();

  // Either, about half of each.
  GeneratedStream Any();

  // An archive of 1 to 6 such streams: entry 0's stream at the start of the
  // data area, the others in any order, shared, overlapping or with gaps;
  // garbage after the end; now and then a dictionary that repeats bytes, a
  // decoded size of 0, a table field set to a boundary value or the archive
  // cut short.
  ByteArray Archive();

  std::mt19937_64& rng() { return rng_; }
  std::uint64_t Below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

 private:
  std::mt19937_64 rng_;
  void Tokens(StreamWriter& w, ByteArray& symbols, std::size_t count);
};

// One entry of the entry table, as raw 32-bit fields.
struct RawEntry {
  std::uint32_t encSize = 0;
  std::uint32_t decSize = 0;
  std::uint32_t offset = 0;
};

ls11::Dictionary IdentityDictionary();

// An archive made by hand: the 16 header bytes, the dictionary, the entries and
// the four table-end bytes as given, then bytes placed at absolute offsets
// (later placements overwrite earlier ones; gaps are 00).
struct ArchiveImage {
  std::array<std::uint8_t, 16> header{0x4C, 0x53, 0x31, 0x31};
  ls11::Dictionary dict = IdentityDictionary();
  std::vector<RawEntry> entries;
  std::array<std::uint8_t, 4> tableEnd{};

  std::size_t DataStart() const { return 276 + 12 * entries.size(); }
  void Place(std::size_t offset, ByteSpan bytes);
  ByteArray Bytes() const;

 private:
  std::vector<std::pair<std::size_t, ByteArray>> placed_;
};

struct MemberStream {
  ByteArray stream;
  std::uint32_t decSize = 0;
};

// The writer's layout: entries in order, streams back to back from 276 + 12N.
ByteArray LayOut(const ls11::Dictionary& dict, const std::vector<MemberStream>& members);

// A decompression bomb: count members of decSize bytes (4 or more) each, every
// stream one literal and one copy of distance 1 that repeats it to the end;
// a few bytes per member, whatever decSize is.
ByteArray BombArchive(std::size_t count, std::uint32_t decSize);

// The archive the encoder must make of a member list, built the plain way: the
// dictionary by falling byte count, ties to the smaller byte; each byte as the
// literal code of its symbol; the flush byte; the writer's layout.
ByteArray ReferenceArchive(const MemberList& members);

}  // namespace zorvik::gen
