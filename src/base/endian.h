#pragma once
// Unaligned big- and little-endian loads and stores: the archive's 32-bit
// fields (most significant byte first) and the bit streams' words.

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__EMSCRIPTEN__) && defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace zorvik {

inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

inline void StoreBigEndian32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
#if defined(__EMSCRIPTEN__) && defined(__wasm_simd128__)
  // WebAssembly has no byte swap: the compiler spells it as eight shifts,
  // eight masks and seven ors. One byte shuffle of a 64-bit lane does it.
  v128_t x = wasm_v128_load64_zero(p);
  x = wasm_i8x16_shuffle(x, x, 7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15);
  return static_cast<std::uint64_t>(wasm_i64x2_extract_lane(x, 0));
#else
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
#endif
}

// The low byte first: the LZ parser's hashes and match lengths read words so.
inline std::uint32_t LoadLittleEndian32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Stores the low byte first: the table's literals in stream order.
inline void StoreLittleEndian32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline void StoreBigEndian64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace zorvik
