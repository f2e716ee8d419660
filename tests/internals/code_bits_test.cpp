// The decoder's two forms of reading a code at the top of a word (the
// native one and the WebAssembly build's) give the same length and value
// for every code length the fast steps read, whatever bits follow the
// code, and both refuse a word of ones as too long.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "codec/engine/code_bits.h"

namespace zorvik::ls11 {
namespace {

TEST(CodeBits, BothFormsReadEveryCodeAlike) {
  std::mt19937_64 random(2027);
  for (unsigned k = 1; k <= 32; ++k) {
    for (int round = 0; round < 2000; ++round) {
      // k - 1 one-bits, a zero-bit, k suffix bits, then anything.
      const std::uint64_t suffix = round == 0 ? 0 : round == 1 ? (std::uint64_t{1} << k) - 1 : random() >> (64 - k);
      const std::uint64_t prefix = (std::uint64_t{1} << k) - 2;
      const std::uint64_t code = (prefix << k) | suffix;
      const std::uint64_t after = 2 * k == 64 ? 0 : random() >> (2 * k);
      const std::uint64_t w = (2 * k == 64 ? code : code << (64 - 2 * k)) | after;
      ASSERT_EQ(CodeLengthByCount(w), k) << "k " << k;
      ASSERT_EQ(CodeLengthUnguarded(w), k) << "k " << k;
      ASSERT_EQ(CodeValueByShifts(w, k), prefix + suffix) << "k " << k;
      ASSERT_EQ(CodeValueByOffsets(w, k), prefix + suffix) << "k " << k;
    }
  }
  // 63 and 64 leading ones: no code that a fast step takes (k above 28).
  EXPECT_EQ(CodeLengthByCount(~std::uint64_t{1}), 64u);
  EXPECT_EQ(CodeLengthUnguarded(~std::uint64_t{1}), 64u);
  EXPECT_EQ(CodeLengthByCount(~std::uint64_t{0}), 65u);
  EXPECT_EQ(CodeLengthUnguarded(~std::uint64_t{0}), 64u);
}

}  // namespace
}  // namespace zorvik::ls11
