// Arbitrary member lists through EncodeLS11 and back. The input is cut into
// members, each a length (one byte below 0x80; two, 0x80 to 0xFE first, up
// to 32511) followed by that many bytes; or FF, r, n and n bytes repeated
// 16 (r + 1) times (1.25 MiB in all at most), so that a small input can make
// members of up to a mebibyte, large enough for the encoder's paths for big
// members and for its threads. The archive must be exactly the one a plain bit-by-bit writer
// makes from the format's rules, and must decode to the same members;
// encoding again on the same object gives the same bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "codec/clsLS11.h"
#include "fuzz_support.h"

namespace {

using namespace zorvik;
using fuzz::Capture;
using fuzz::Check;

// Repetition stops here, so that one input costs milliseconds, not seconds.
constexpr std::size_t kRepeatedBytes = std::size_t{5} << 18;  // 1.25 MiB

MemberList Split(const std::uint8_t* data, std::size_t size) {
  MemberList members;
  std::size_t pos = 0;
  std::size_t repeated = 0;
  while (pos < size) {
    std::size_t length = data[pos++];
    if (length == 0xFF) {
      std::size_t times = pos < size ? 16 * (std::size_t{data[pos++]} + 1) : 16;
      length = pos < size ? data[pos++] : 0;
      length = std::min(length, size - pos);
      const std::size_t room = repeated < kRepeatedBytes ? kRepeatedBytes - repeated : 0;
      if (length > 0) times = std::max<std::size_t>(1, std::min(times, room / length));
      repeated += length * times;
      ByteArray member;
      member.reserve(length * times);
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

// Bits appended most significant first.
class BitWriter {
 public:
  void Put(unsigned bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit != 0) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80u >> (bits_ % 8)));
    ++bits_;
  }
  // The rest of the last byte stays zero; on a byte boundary one 00 follows.
  ByteArray Finish() {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    return bytes_;
  }

 private:
  ByteArray bytes_;
  std::size_t bits_ = 0;
};

void PutBigEndian(ByteArray& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The archive of the members, written straight from the format's rules.
ByteArray PlainArchive(const MemberList& members) {
  std::array<std::uint64_t, 256> counts{};
  for (const MemberData& m : members)
    for (std::uint8_t b : m.Data) ++counts[b];
  std::array<std::uint8_t, 256> dict{};
  std::iota(dict.begin(), dict.end(), std::uint8_t{0});
  std::stable_sort(dict.begin(), dict.end(), [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
  std::array<unsigned, 256> symbolOf{};
  for (unsigned s = 0; s < 256; ++s) symbolOf[dict[s]] = s;

  std::vector<ByteArray> streams;
  for (const MemberData& m : members) {
    BitWriter w;
    for (std::uint8_t b : m.Data) {
      const unsigned v = symbolOf[b];
      unsigned k = 1;
      while ((1u << (k + 1)) - 2 <= v) ++k;  // 2^k - 2 <= v <= 2^(k+1) - 3
      for (unsigned i = 1; i < k; ++i) w.Put(1);
      w.Put(0);
      const unsigned suffix = v - ((1u << k) - 2);
      for (unsigned i = k; i-- > 0;) w.Put((suffix >> i) & 1u);
    }
    streams.push_back(w.Finish());
  }

  ByteArray out = {0x4C, 0x53, 0x31, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), dict.begin(), dict.end());
  std::uint32_t offset = 276 + 12 * static_cast<std::uint32_t>(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    PutBigEndian(out, static_cast<std::uint32_t>(streams[i].size()));
    PutBigEndian(out, static_cast<std::uint32_t>(members[i].Data.size()));
    PutBigEndian(out, offset);
    offset += static_cast<std::uint32_t>(streams[i].size());
  }
  PutBigEndian(out, 0);
  for (const ByteArray& s : streams) out.insert(out.end(), s.begin(), s.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemberList members = Split(data, size);
  clsLS11 codec;
  codec.SetThreadCount(3);
  ByteArray archive;
  const fuzz::Outcome encoded = Capture([&] { archive = codec.EncodeLS11(members); });
  if (members.empty()) {
    Check(!encoded.ok && encoded.kind == FailureKind::IndexOutOfRange &&
              encoded.procName == "Fnc_GetDecodeLS11Array" && codec.procName() == encoded.procName,
          "an empty member list", encoded.Describe());
    return 0;
  }
  Check(encoded.ok, "EncodeLS11 failed", encoded.Describe());
  Check(archive == PlainArchive(members), "the archive differs from the plainly written one");

  clsLS11 reader;
  MemberList back;
  const fuzz::Outcome decoded = Capture([&] { back = reader.DecodeLS11(archive); });
  Check(decoded.ok, "DecodeLS11 of an encoded archive failed", decoded.Describe());
  Check(back == members, "the members did not come back");

  // One object, used both ways in turn, keeps nothing from the last call.
  Check(codec.DecodeLS11(archive) == members, "decoding on the encoding object");
  Check(codec.EncodeLS11(members) == archive, "a second encoding differs");
  return 0;
}
