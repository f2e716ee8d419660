#pragma once
// What an archive's streams hold, and the limits an encoder keeps its copies
// within: the statistics of the tokens a reader meets in a member's stream,
// and limits taken from them (or set by hand) that levels 1 to 9 honour in
// their search. Plain values; clsLS11 computes the statistics and takes the
// limits (StreamStatsLS11, SetStreamLimits).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace zorvik {

// The tokens of one stream, up to its decoded size: a token counts when it
// starts before the decoded size (the padding after it is no token), and a
// stream that ends early counts the tokens it has. A no-op token is the
// value 256 where a token starts (a copy of distance 0, which produces
// nothing). The maxima are 0 when there is nothing to take them from.
struct StreamStats {
  std::uint64_t literals = 0;
  std::uint64_t copies = 0;
  std::uint64_t noOps = 0;
  std::uint64_t copiedBytes = 0;   // bytes of the member that copies produce
  std::uint64_t decodedBytes = 0;  // the decoded size
  std::uint64_t storedBytes = 0;   // the stored size
  std::uint32_t longestDistance = 0;
  std::uint32_t longestCopy = 0;    // a copy's length, 3 or more
  std::uint32_t largestValue = 0;   // of every value of the tokens counted
  std::uint32_t longestCode = 0;    // bits of the longest code of the tokens counted
  std::uint32_t largestCopyValue = 0;  // of the values of copies alone (256 + distance, length - 3)
  std::uint32_t longestCopyCode = 0;   // bits of the longest code of a copy's value

  // Totals and maxima of both.
  void Add(const StreamStats& other) {
    literals += other.literals;
    copies += other.copies;
    noOps += other.noOps;
    copiedBytes += other.copiedBytes;
    decodedBytes += other.decodedBytes;
    storedBytes += other.storedBytes;
    longestDistance = std::max(longestDistance, other.longestDistance);
    longestCopy = std::max(longestCopy, other.longestCopy);
    largestValue = std::max(largestValue, other.largestValue);
    longestCode = std::max(longestCode, other.longestCode);
    largestCopyValue = std::max(largestCopyValue, other.largestCopyValue);
    longestCopyCode = std::max(longestCopyCode, other.longestCopyCode);
  }
  friend bool operator==(const StreamStats&, const StreamStats&) = default;
};

// Limits on the copies a stream may hold; literals are always allowed. A
// copy keeps them when its distance and length are within maxDistance and
// maxLength, both its values (256 + distance, length - 3) within maxValue,
// and both their codes within maxCodeBits. The defaults limit nothing
// beyond the format itself.
struct StreamLimits {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t maxDistance = kNone;
  std::uint32_t maxLength = kNone;
  std::uint32_t maxValue = kNone;
  std::uint32_t maxCodeBits = kNone;

  // The limits of the streams that stats describe: what they already hold.
  // Streams without a copy allow none.
  static StreamLimits Within(const StreamStats& stats) {
    if (stats.copies == 0) return StreamLimits{0, 0, 0, 0};
    return StreamLimits{stats.longestDistance, stats.longestCopy, stats.largestCopyValue, stats.longestCopyCode};
  }
  // Each limit the tighter of the two.
  StreamLimits Tighter(const StreamLimits& other) const {
    return StreamLimits{std::min(maxDistance, other.maxDistance), std::min(maxLength, other.maxLength),
                        std::min(maxValue, other.maxValue), std::min(maxCodeBits, other.maxCodeBits)};
  }
  bool LimitsAnything() const { return *this != StreamLimits{}; }

  // The largest value whose code keeps maxCodeBits: a code of k bits
  // on either side, 2k bits, holds up to 2^(k+1) - 3.
  std::uint64_t LargestCodable() const {
    const std::uint32_t k = maxCodeBits / 2;
    if (k >= 32) return std::numeric_limits<std::uint64_t>::max();
    return k == 0 ? 0 : (std::uint64_t{1} << (k + 1)) - 3;
  }
  // The farthest distance and the longest length a copy may have under
  // every limit at once (a distance below 1 or a length below 3: no copy).
  std::uint64_t CopyDistance() const {
    const std::uint64_t value = std::min<std::uint64_t>(maxValue, LargestCodable());
    return value <= 256 ? 0 : std::min<std::uint64_t>(maxDistance, value - 256);
  }
  std::uint64_t CopyLength() const {
    const std::uint64_t value = std::min<std::uint64_t>(maxValue, LargestCodable());
    return std::min<std::uint64_t>(maxLength, value + 3);
  }
  bool AllowsCopies() const { return CopyDistance() >= 1 && CopyLength() >= 3; }
  // Whether streams with these statistics keep the limits.
  bool Holds(const StreamStats& stats) const {
    return stats.copies == 0 || (stats.longestDistance <= maxDistance && stats.longestCopy <= maxLength &&
                                 stats.largestCopyValue <= maxValue && stats.longestCopyCode <= maxCodeBits);
  }
  friend bool operator==(const StreamLimits&, const StreamLimits&) = default;
};

}  // namespace zorvik
