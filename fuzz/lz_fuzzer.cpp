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
using fuzz::Capture;
using fuzz::Check;

constexpr std::size_t kRepeatedBytes = std::size_t{64} << 10;

MemberList Split(const std::uint8_t* data, std::size_t size) {
  MemberList members;
  std::size_t pos = 0;
  std::size_t repeated = 0;
  while (pos < size) {
    std::size_t length = data[pos++];
    if (length == 0xFF) {
      std::size_t times = pos < size ? std::size_t{data[pos++]} + 1 : 1;
      length = pos < size ? data[pos++] : 0;
      length = std::min(length, size - pos);
      const std::size_t room = repeated < kRepeatedBytes ? kRepeatedBytes - repeated : 0;
      if (length > 0) times = std::max<std::size_t>(1, std::min(times, room / length));
      repeated += length * times;
      ByteArray member;
      for (std::size_t t = 0; t < times; ++t) member.insert(member.end(), data + pos, data + pos + length);
      members.push_back(MemberData{std::move(member)});
      pos += length;
      continue;
    }
    if ((length & 0x80) != 0) {
      length &= 0x7F;
      if (pos < size) length = (length << 8) | data[pos++];
    }
    length = std::min(length, size - pos);
    members.push_back(MemberData{ByteArray(data + pos, data + pos + length)});
    pos += length;
  }
  return members;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int level = data[0] % 10;
  const MemberList members = Split(data + 1, size - 1);
  clsLS11 codec;
  ByteArray archive;
  const fuzz::Outcome encoded = Capture([&] { archive = codec.EncodeLS11Level(members, level); });
  if (members.empty()) {
    Check(!encoded.ok && encoded.kind == FailureKind::IndexOutOfRange && encoded.procName == "Fnc_GetDecodeLS11Array",
          "an empty member list", encoded.Describe());
    return 0;
  }
  Check(encoded.ok, "EncodeLS11Level failed", encoded.Describe());
  const rules::Report report = rules::WalkArchive(archive, members);
  Check(report.fault.empty(), "a stream breaks the rules", report.fault);

  clsLS11 reader;
  MemberList back;
  const fuzz::Outcome decoded = Capture([&] { back = reader.DecodeLS11(archive); });
  Check(decoded.ok, "DecodeLS11 of an encoded archive failed", decoded.Describe());
  Check(back == members, "the members did not come back");
  return 0;
}
