// The LZ engine's prices and bit writer: the code length of a value and of a
// copy, and the streams the writer ends as the literal writer does, also
// when one writer's bits are appended to another's at an odd bit position
// and when the stream is far longer than the writer's first buffer.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "codec/engine/lz_code.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

using gen::Bytes;

TEST(LzCode, CodeLengthsAndTheWritersEnding) {
  struct Bits {
    std::uint32_t value;
    unsigned bits;
  };
  for (const Bits b : {Bits{0, 2}, Bits{1, 2}, Bits{2, 4}, Bits{5, 4}, Bits{6, 6}, Bits{253, 14}, Bits{254, 16},
                       Bits{257, 16}, Bits{509, 16}, Bits{510, 18}, Bits{0x7FFFFFFDu, 60}, Bits{0x7FFFFFFEu, 62}})
    EXPECT_EQ(lz::ValueBits(b.value), b.bits) << b.value;
  EXPECT_EQ(lz::CopyBits(1, 3), 18u);
  EXPECT_EQ(lz::CopyBits(253, 4), 18u);
  EXPECT_EQ(lz::CopyBits(254, 4), 20u);

  // The bits 00 01 | 1111111000000100 | 1000, then the ending: padding to
  // the byte, or a whole 00 on a boundary.
  struct Row {
    std::vector<std::uint32_t> values;
    ByteArray stream;
  };
  const Row rows[] = {
      {{0, 1, 258, 2}, Bytes({0x1F, 0xE0, 0x48, 0x00})},
      {{0, 0, 0, 0}, Bytes({0x00, 0x00})},
      {{2, 5, 6}, Bytes({0x8B, 0xC0})},
      {{255}, Bytes({0xFE, 0x01, 0x00})},
      {{}, Bytes({0x00})},
  };
  for (const Row& row : rows) {
    lz::BitWriter w;
    for (std::uint32_t v : row.values) w.PutValue(v);
    // Appending to another writer at an odd bit position changes nothing.
    lz::BitWriter joined;
    lz::BitWriter tail;
    if (!row.values.empty()) joined.PutValue(row.values[0]);
    for (std::size_t i = 1; i < row.values.size(); ++i) tail.PutValue(row.values[i]);
    joined.Append(tail);
    for (const lz::BitWriter* writer : {&w, &joined}) {
      ByteArray out(writer->StreamBytes());
      writer->Finish(out.data());
      EXPECT_EQ(out, row.stream);
    }
  }
}

// A long stream (its buffer grows many times over), values of every code
// length, against the code written out bit by bit; cut in two anywhere and
// joined, the same stream.
TEST(LzCode, LongStreamsAsWrittenBitByBit) {
  std::mt19937_64 rng(21);
  std::vector<std::uint32_t> values;
  for (int i = 0; i < 20000; ++i) {
    const unsigned k = 1 + static_cast<unsigned>(rng() % 31);
    const std::uint32_t base = (std::uint32_t{1} << k) - 2u;
    values.push_back(base + static_cast<std::uint32_t>(rng() % (std::uint64_t{1} << k)) % (0x7FFFFFFFu - base + 1));
  }
  std::vector<bool> bits;
  for (const std::uint32_t v : values) {
    const unsigned k = static_cast<unsigned>(std::bit_width(v + 2u)) - 1u;
    for (unsigned i = 1; i < k; ++i) bits.push_back(true);
    bits.push_back(false);
    for (unsigned i = k; i-- > 0;) bits.push_back(((v - ((std::uint32_t{1} << k) - 2u)) >> i) & 1u);
  }
  ByteArray expected(bits.size() / 8 + 1, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) expected[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7777}, values.size()}) {
    lz::BitWriter head, tail;
    for (std::size_t i = 0; i < values.size(); ++i) (i < cut ? head : tail).PutValue(values[i]);
    head.Append(tail);
    EXPECT_EQ(head.BitCount(), bits.size());
    ByteArray out(head.StreamBytes());
    head.Finish(out.data());
    EXPECT_EQ(out, expected) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace zorvik
