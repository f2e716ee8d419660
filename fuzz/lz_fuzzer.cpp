// Small member lists through EncodeLS11Level at every level, fast enough for
// hundreds of inputs a second under the sanitizers (the roundtrip target
// covers the large members). The first byte picks the level (its value mod
// 10); the rest is cut into members, each a length (one byte below 0x80;
// two, 0x80 to 0xFE first, up to 32511) followed by that many bytes; or FF,
// r, n and n bytes repeated r + 1 times, so that runs and periods of any
// length come from a few bytes. Repetition stops at 64 KiB in all. Every
// stream must keep the format's rules for streams (walked token by token)
// and the archive must decode to the same members.

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int level = data[0] % 10;
  const MemberList members = Split(data + 1, size - 1);
  clsLS11 codec;
  ByteArray archive;
  const fuzz::Outcome<> encoded = Observe([&] { archive = codec.EncodeLS11Level(members, level); });
  if (members.empty()) {
    Check(!encoded.ok() && encoded.kind == FailureKind::IndexOutOfRange && encoded.procName == "Fnc_GetDecodeLS11Array",
          "an empty member list", support::Describe(encoded));
    return 0;
  }
  Check(encoded.ok(), "EncodeLS11Level failed", support::Describe(encoded));
  const rules::Report report = rules::WalkArchive(archive, members);
  Check(report.fault.empty(), "a stream breaks the rules", report.fault);

  clsLS11 reader;
  MemberList back;
  const fuzz::Outcome<> decoded = Observe([&] { back = reader.DecodeLS11(archive); });
  Check(decoded.ok(), "DecodeLS11 of an encoded archive failed", support::Describe(decoded));
  Check(back == members, "the members did not come back");
  return 0;
}
