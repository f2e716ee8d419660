#pragma once
// The layout of an LS11 archive, each place derived from the ones before it:
// the 16-byte header string, the 256-byte dictionary, the table of 12-byte
// entries (stored size, decoded size, offset; 32-bit big-endian each), four
// zero bytes ending the table, then the members' streams. Every field is
// read as a 32-bit signed value, so nothing in an archive may pass
// kMaxField: not an offset, not a size, not the archive's own length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace zorvik::ls11 {

inline constexpr std::size_t kHeaderStringBytes = 16;
inline constexpr std::size_t kDictOffset = kHeaderStringBytes;
inline constexpr std::size_t kDictBytes = 256;
inline constexpr std::size_t kTableOffset = kDictOffset + kDictBytes;
inline constexpr std::size_t kEntryBytes = 12;
// Within an entry.
inline constexpr std::size_t kEncSizeAt = 0;
inline constexpr std::size_t kDecSizeAt = 4;
inline constexpr std::size_t kOffsetAt = 8;
inline constexpr std::size_t kTableEndBytes = 4;
// The bytes of an archive besides its entries and streams.
inline constexpr std::size_t kFixedBytes = kTableOffset + kTableEndBytes;
inline constexpr std::int64_t kMaxField = std::numeric_limits<std::int32_t>::max();

// Where the streams of an archive of n members start: right after the table's end.
constexpr std::int64_t DataStart(std::size_t n) {
  return static_cast<std::int64_t>(kFixedBytes) + static_cast<std::int64_t>(kEntryBytes) * static_cast<std::int64_t>(n);
}

// The dictionary: entry s is the plain byte of symbol s.
using Dictionary = std::array<std::uint8_t, kDictBytes>;

// The header string this system writes: "LS11", then twelve 00.
using HeaderString = std::array<std::uint8_t, kHeaderStringBytes>;
inline constexpr HeaderString kHeaderString = {0x4C, 0x53, 0x31, 0x31};

static_assert(kTableOffset == 272 && DataStart(1) == 288, "the worked example's places");

}  // namespace zorvik::ls11
