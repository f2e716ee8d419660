// Arbitrary member lists through EncodeLS11 and back. The input is cut into
// members, each a length (one byte below 0x80; two, 0x80 to 0xFE first, up
// to 32511) followed by that many bytes; or FF, r, n and n bytes repeated
// 16 (r + 1) times (1.25 MiB in all at most), so that a small input can make
// members of up to a mebibyte, large enough for the encoder's paths for big
// members and for its threads. The archive must be exactly the one the tests'
// plain bit-by-bit writer (gen::ReferenceArchive) makes from the format's
// rules, and must decode to the same members;
// encoding again on the same object gives the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/clsLS11.h"
#include "fuzz_support.h"
#include "support/stream_gen.h"

namespace {

using namespace zorvik;
using fuzz::Check;
using fuzz::Observe;

// Repetition stops here, so that one input costs milliseconds, not seconds.
constexpr std::size_t kRepeatedBytes = std::size_t{5} << 18;  // 1.25 MiB

MemberList Split(const std::uint8_t* data, std::size_t size) {
  return fuzz::SplitMembers(data, size, 16, kRepeatedBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemberList members = Split(data, size);
  clsLS11 codec;
  codec.SetThreadCount(3);
  ByteArray archive;
  const fuzz::Outcome<> encoded = Observe([&] { archive = codec.EncodeLS11(members); });
  if (members.empty()) {
    Check(!encoded.ok() && encoded.kind == FailureKind::IndexOutOfRange &&
              encoded.procName == "Fnc_GetDecodeLS11Array" && codec.procName() == encoded.procName,
          "an empty member list", Describe(encoded));
    return 0;
  }
  Check(encoded.ok(), "EncodeLS11 failed", Describe(encoded));
  Check(archive == gen::ReferenceArchive(members), "the archive differs from the plainly written one");

  clsLS11 reader;
  MemberList back;
  const fuzz::Outcome<> decoded = Observe([&] { back = reader.DecodeLS11(archive); });
  Check(decoded.ok(), "DecodeLS11 of an encoded archive failed", Describe(decoded));
  Check(back == members, "the members did not come back");

  // One object, used both ways in turn, keeps nothing from the last call.
  Check(codec.DecodeLS11(archive) == members, "decoding on the encoding object");
  Check(codec.EncodeLS11(members) == archive, "a second encoding differs");
  return 0;
}
