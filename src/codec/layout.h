#pragma once
// The layout of an LS11 archive and its limits, for the codec and the front
// ends alike. Each place is derived from the ones before it: the 16-byte
// header string, the 256-byte dictionary, the table of 12-byte entries
// (stored size, decoded size, offset; 32-bit big-endian each), four zero
// bytes ending the table, then the members' streams. Every field is read as
// a 32-bit signed value, so nothing in an archive may pass kMaxField: not an
// offset, not a size, not the archive's own length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/bytes.h"

namespace zorvik {

namespace ls11 {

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
// The largest value of a field, and so the largest archive and the most
// bytes its members may add up to.
inline constexpr std::int64_t kMaxField = std::numeric_limits<std::int32_t>::max();
inline constexpr std::uint64_t kLargestArchive = kMaxField;
// The fewest bytes a reader takes in: the header string, the dictionary and
// the first entry, whose offset fixes the table's size.
inline constexpr std::size_t kSmallestArchive = kTableOffset + kEntryBytes;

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
static_assert(kFixedBytes == 276 && kSmallestArchive == 284 && kLargestArchive == 2147483647);

}  // namespace ls11

// One 12-byte entry of the entry table, as held in memory.
struct PosEntry {
  std::int32_t EncSize = 0;  // stored size: bytes of the member's coded stream
  std::int32_t DecSize = 0;  // decoded size: bytes of the member
  std::int32_t Offset = 0;   // absolute file offset of the coded stream
  friend bool operator==(const PosEntry&, const PosEntry&) = default;
};

// The byte after an entry's stream: where the stream ends in the file.
constexpr std::uint64_t StreamEnd(const PosEntry& e) {
  return static_cast<std::uint64_t>(e.Offset) + static_cast<std::uint64_t>(e.EncSize);
}

// Where an entry's stream lies in archive: its bytes, or nullopt when they
// reach outside the file. A stream of no bytes lies nowhere and is always
// inside (it is empty, whatever its offset).
inline std::optional<ByteSpan> StreamOf(ByteSpan archive, const PosEntry& e) {
  if (e.EncSize <= 0) return ByteSpan{};
  if (e.Offset < 0 || StreamEnd(e) > archive.size()) return std::nullopt;
  return archive.subspan(static_cast<std::size_t>(e.Offset), static_cast<std::size_t>(e.EncSize));
}

}  // namespace zorvik
