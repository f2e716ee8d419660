// Small member lists through EncodeLS11Level at every level, fast enough for
// hundreds of inputs a second under the sanitizers (the roundtrip target
// covers the large members). The first byte picks the level (its value mod
// 10); the rest is cut into members, each a length (one byte below 0x80;
// two, 0x80 to 0xFE first, up to 32511) followed by that many bytes; or FF,
// r, n and n bytes repeated r + 1 times, so that runs and periods of any
// length come from a few bytes. Repetition stops at 64 KiB in all. Every
// stream must keep the format's rules for streams (walked token by token)
// and the archive must decode to the same members. Limits on the copies are
// drawn from a hash of the whole input (a quarter of the inputs have none):
// every copy must keep them, and limits that allow no copy must give the
// archive of literals that level 1 writes under them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

#include "codec/clsLS11.h"
#include "fuzz_support.h"
#include "support/stream_rules.h"

namespace {

using namespace zorvik;
using fuzz::Observe;
using fuzz::Check;

constexpr std::size_t kRepeatedBytes = std::size_t{64} << 10;

MemberList Split(const std::uint8_t* data, std::size_t size) {
  return fuzz::SplitMembers(data, size, 1, kRepeatedBytes);
}

// Random limits, each one set or not; distances and lengths near the
// boundaries of the codes' lengths as often as between them.
StreamLimits DrawLimits(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  std::mt19937_64 rng(h);
  auto below = [&](std::uint64_t n) { return static_cast<std::uint32_t>(rng() % n); };
  StreamLimits limits;
  if (below(4) == 0) return limits;
  auto around = [&](unsigned maxBits) {  // 2^k - 2 + (-1, 0 or 1), or any number of k bits
    const unsigned k = 1 + below(maxBits);
    const std::uint32_t edge = (std::uint32_t{1} << k) - 2;
    return below(2) == 0 ? edge + below(3) - 1 : edge + below(edge + 2);
  };
  if (below(3) != 0) limits.maxDistance = std::max<std::uint32_t>(1, around(17));
  if (below(3) != 0) limits.maxLength = std::max<std::uint32_t>(3, around(10));
  if (below(4) == 0) limits.maxValue = 255 + around(17);
  if (below(4) == 0) limits.maxCodeBits = 16 + 2 * below(12);
  if (below(16) == 0) limits = StreamLimits{0, 0, 0, 0};  // an original without copies
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int level = data[0] % 10;
  const MemberList members = Split(data + 1, size - 1);
  const StreamLimits limits = DrawLimits(data, size);
  clsLS11 codec;
  codec.SetStreamLimits(limits);
  ByteArray archive;
  const fuzz::Outcome<> encoded = Observe([&] { archive = codec.EncodeLS11Level(members, level); });
  if (members.empty()) {
    Check(!encoded.ok() && encoded.kind == FailureKind::IndexOutOfRange && encoded.procName == "Fnc_GetDecodeLS11Array",
          "an empty member list", support::Describe(encoded));
    return 0;
  }
  Check(encoded.ok(), "EncodeLS11Level failed", support::Describe(encoded));
  const rules::Report report = rules::WalkArchive(archive, members, limits);
  Check(report.fault.empty(), "a stream breaks the rules", report.fault);
  if (!limits.AllowsCopies() && level != 0) {
    Check(report.copies == 0, "copies where the limits allow none");
    clsLS11 plain;
    plain.SetStreamLimits(limits);
    Check(plain.EncodeLS11Level(members, 1) == archive, "literals only differ between levels");
  }

  clsLS11 reader;
  MemberList back;
  const fuzz::Outcome<> decoded = Observe([&] { back = reader.DecodeLS11(archive); });
  Check(decoded.ok(), "DecodeLS11 of an encoded archive failed", support::Describe(decoded));
  Check(back == members, "the members did not come back");
  return 0;
}
