/*
 * Replays an encoder's output token by token, counting symbols instead of producing them, and
 * stops at the first broken rule. The archive walk checks the fixed parts and the table first,
 * then hands each entry's bytes to the stream walk and adds up its counts. Both return a report
 * whose fault text stays empty on success; the counts gathered before a fault stay in it.
 */
#include "support/stream_rules.h"

#include <cstring>
#include <string>

#include "base/endian.h"
namespace zorvik::rules {
namespace {

// Prefix and suffix take k bits each: v = 0 gives k = 1 and 2 bits, v = 256 gives k = 8 and 16
// bits.
unsigned CodeBits(std::uint64_t v) {
  unsigned k = 0;
  while ((std::uint64_t{2} << k) - 2 <= v) ++k;  // the largest k with 2^k - 2 <= v
  return 2 * k;
}

// Which limit a copy breaks, or nothing.
std::string Beyond(const StreamLimits& limits, std::uint64_t distance, std::uint64_t lengthValue) {
  // Back to what the stream stores: distance 1 is the value 257, and length value 0 means 3
  // symbols.
  const std::uint64_t v = 256 + distance, length = lengthValue + 3;
  if (distance > limits.maxDistance) return "distance " + std::to_string(distance);
  if (length > limits.maxLength) return "length " + std::to_string(length);
  if (v > limits.maxValue || lengthValue > limits.maxValue) return "a value above " + std::to_string(limits.maxValue);
  if (CodeBits(v) > limits.maxCodeBits || CodeBits(lengthValue) > limits.maxCodeBits)
    return "a code longer than " + std::to_string(limits.maxCodeBits) + " bits";
  return {};
}

}  // namespace

Report WalkStream(ByteSpan stream, std::uint32_t decSize, const StreamLimits& limits) {
  Report r;
  std::size_t bit = 0;
  const std::size_t bits = stream.size() * 8;
  auto next = [&]() { return (stream[bit / 8] >> (7 - bit % 8)) & 1u; };
  // Bits 110 101 give k = 3 and suffix 5, so v = 8 - 2 + 5 = 11.
  auto readValue = [&](std::uint64_t& v) -> bool {
    unsigned k = 1;
    for (;;) {
      if (bit >= bits) return false;
      if (next() == 0) break;
      ++bit;
      ++k;
      // A code with k = 32 would start at 2^32 - 2, already above the value limit.
      if (k > 31) return false;
    }
    ++bit;
    std::uint64_t suffix = 0;
    for (unsigned i = 0; i < k; ++i) {
      if (bit >= bits) return false;
      suffix = suffix << 1 | next();
      ++bit;
    }
    v = (std::uint64_t{1} << k) - 2 + suffix;
    return v <= 0x7FFFFFFFu;
  };
  std::uint64_t produced = 0;
  while (produced < decSize) {
    std::uint64_t v = 0;
    if (!readValue(v)) return r.fault = "a value cut off or above 2^31 - 1 after " + std::to_string(produced), r;
    if (v < 256) {
      ++produced;
      ++r.literals;
      continue;
    }
    if (v == 256) return r.fault = "the no-op value 256 after " + std::to_string(produced), r;
    const std::uint64_t distance = v - 256;
    std::uint64_t w = 0;
    if (!readValue(w)) return r.fault = "a copy without its length after " + std::to_string(produced), r;
    // A distance equal to produced is allowed: it reaches exactly the first symbol.
    if (distance > produced) return r.fault = "a distance beyond the first symbol at " + std::to_string(produced), r;
    if (const std::string beyond = Beyond(limits, distance, w); !beyond.empty())
      return r.fault = "a copy beyond the limits at " + std::to_string(produced) + ": " + beyond, r;
    // This may overshoot decSize, which ends the loop and is caught below; 64 bits keep the sum
    // from wrapping.
    produced += w + 3;
    ++r.copies;
  }
  if (produced != decSize) return r.fault = "a copy past the decoded size", r;
  // 15 code bits need 2 bytes, 16 need 3, and a decoded size of 0 still needs one.
  if (stream.size() != bit / 8 + 1) return r.fault = "not the literal writer's ending: " + std::to_string(stream.size()) + " bytes for " + std::to_string(bit) + " code bits", r;
  for (; bit < bits; ++bit)
    if (next() != 0) return r.fault = "a one-bit in the padding", r;
  return r;
}

Report WalkArchive(ByteSpan archive, const MemberList& members, const StreamLimits& limits) {
  Report all;
  const std::size_t n = members.size();
  const std::size_t dataStart = 276 + 12 * n;
  // Must come first: it keeps the header, dictionary and table reads below in bounds.
  if (archive.size() < dataStart) return all.fault = "shorter than its table", all;
  static const std::uint8_t kHeader[16] = {0x4C, 0x53, 0x31, 0x31};
  if (std::memcmp(archive.data(), kHeader, 16) != 0) return all.fault = "header", all;
  bool seen[256] = {};
  // 256 bytes can mark all 256 slots only if none repeats.
  for (std::size_t s = 0; s < 256; ++s) seen[archive[16 + s]] = true;
  for (bool b : seen)
    if (!b) return all.fault = "the dictionary is not a permutation", all;
  if (LoadBigEndian32(archive.data() + 272 + 12 * n) != 0) return all.fault = "table end", all;
  std::size_t offset = dataStart;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t* e = archive.data() + 272 + 12 * k;
    const std::uint32_t enc = LoadBigEndian32(e), dec = LoadBigEndian32(e + 4), off = LoadBigEndian32(e + 8);
    // The end of the stream is checked here, before subspan relies on it.
    if (off != offset || dec != members[k].Data.size() || off + std::size_t{enc} > archive.size())
      return all.fault = "entry " + std::to_string(k), all;
    const Report r = WalkStream(archive.subspan(off, enc), dec, limits);
    if (!r.fault.empty()) return all.fault = "member " + std::to_string(k) + ": " + r.fault, all;
    all.literals += r.literals;
    all.copies += r.copies;
    offset += enc;
  }
  // With no members, the archive must be exactly 276 bytes.
  if (offset != archive.size()) return all.fault = "bytes after the last stream", all;
  return all;
}

}  // namespace zorvik::rules
