#pragma once
// A value's code at the top of a 64-bit word, as the decoder's fast steps
// read it: k - 1 one-bits and a zero-bit (the prefix), then k suffix bits;
// the value is 2^k - 2 plus the suffix.
//
// Two forms of each, giving the same results where the callers use them.
// Native builds count the ones and shift the suffix out (one instruction
// each with LZCNT and BMI2). WebAssembly has neither: V8 shifts only by
// the CL register, so every shift is a move or two more, and clang guards
// the leading-zero count against a zero word; there the value comes from
// one shift of the whole code and a table, and the count needs no guard.

#include <array>
#include <bit>
#include <cstdint>

namespace zorvik::ls11 {

// k for the code at the top of w: exact while w has at most 63 leading
// one-bits. The count form gives 65 for a word of ones, the guard-free form
// 64; callers refuse both alike (no code longer than the bits at hand).
inline unsigned CodeLengthByCount(std::uint64_t w) { return static_cast<unsigned>(std::countl_one(w)) + 1; }
inline unsigned CodeLengthUnguarded(std::uint64_t w) { return static_cast<unsigned>(__builtin_clzll(~w | 1)) + 1; }

// The value of a code of length k (1 to 32) at the top of w. The top 2k
// bits read as a number are (2^k - 2) * 2^k + suffix, so the value is that
// number less (2^k - 2) * (2^k - 1).
inline std::uint64_t CodeValueByShifts(std::uint64_t w, unsigned k) {
  return ((std::uint64_t{1} << k) - 2) + ((w << k) >> (64 - k));
}
inline constexpr auto kCodeOffsets = [] {
  std::array<std::uint64_t, 33> offsets{};
  for (unsigned k = 1; k <= 32; ++k) offsets[k] = ((std::uint64_t{1} << k) - 2) * ((std::uint64_t{1} << k) - 1);
  return offsets;
}();
inline std::uint64_t CodeValueByOffsets(std::uint64_t w, unsigned k) { return (w >> (64 - 2 * k)) - kCodeOffsets[k]; }

#if defined(__EMSCRIPTEN__)
inline unsigned CodeLength(std::uint64_t w) { return CodeLengthUnguarded(w); }
inline std::uint64_t CodeValue(std::uint64_t w, unsigned k) { return CodeValueByOffsets(w, k); }
#else
inline unsigned CodeLength(std::uint64_t w) { return CodeLengthByCount(w); }
inline std::uint64_t CodeValue(std::uint64_t w, unsigned k) { return CodeValueByShifts(w, k); }
#endif

}  // namespace zorvik::ls11
