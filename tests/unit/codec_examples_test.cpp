// The format's worked examples, byte for byte, in both directions.
#include <gtest/gtest.h>

#include <numeric>

#include "base/endian.h"
#include "codec/clsLS11.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

using gen::Bytes;
using gen::Members;

// The stream of the single member of an encoded archive.
ByteArray FirstStream(const ByteArray& archive) {
  // The one table entry follows the 16-byte header and the 256-byte dictionary. Its big-endian
  // words are the stored size at 272, the decoded size at 276 and the offset at 280.
  const std::size_t offset = LoadBigEndian32(archive.data() + 280);
  const std::size_t size = LoadBigEndian32(archive.data() + 272);
  return ByteArray(archive.begin() + offset, archive.begin() + offset + size);
}

TEST(CodecExamples, ArchiveOfThreeBytesIs289Bytes) {
  clsLS11 codec;
  const ByteArray archive = codec.EncodeLS11(Members({Bytes({0x61, 0x61, 0x62})}));
  ASSERT_EQ(archive.size(), 289u);
  // The dictionary lists bytes by falling count, then the unused ones in ascending order: 61
  // occurs twice and 62 once, so they become symbols 0 and 1.
  ByteArray expected = Bytes({0x4C, 0x53, 0x31, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x62});
  for (int b = 0; b < 256; ++b)
    if (b != 0x61 && b != 0x62) expected.push_back(static_cast<std::uint8_t>(b));
  // Stored size 1, decoded size 3, offset 0x120 = 288, four zero bytes that end the table, then
  // the stream: symbols 0, 0, 1 code as 00 00 01, padded with 00 to give 04.
  for (int v : {0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 1, 0x20, 0, 0, 0, 0, 0x04}) expected.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(archive, expected);

  const MemberList back = codec.DecodeLS11(archive);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Data, Bytes({0x61, 0x61, 0x62}));
}

TEST(CodecExamples, SevenByteMemberArchiveIs290Bytes) {
  clsLS11 codec;
  const ByteArray member = Bytes({0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41});
  const ByteArray archive = codec.EncodeLS11(Members({member}));
  ASSERT_EQ(archive.size(), 290u);
  EXPECT_EQ(archive[16], 0x41);
  EXPECT_EQ(archive[17], 0x42);
  EXPECT_EQ(ByteArray(archive.begin() + 272, archive.end()),
            Bytes({0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 1, 0x20, 0, 0, 0, 0, 0x11, 0x10}));
  EXPECT_EQ(codec.DecodeLS11(archive)[0].Data, member);

  // The same member as a copy: 00 | 01 | 258 (distance 2) | 2 (length 5).
  ByteArray withCopy(archive.begin(), archive.begin() + 288);
  // Byte 275 is the low byte of the stored size, which grows from 2 to 3. Value 258 codes as
  // 11111110 00000100 and value 2 as 10 00. The copy is longer than its distance, so it reads
  // symbols it has just written.
  withCopy[275] = 3;
  for (int v : {0x1F, 0xE0, 0x48}) withCopy.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(codec.DecodeLS11(withCopy)[0].Data, member);
}

TEST(CodecExamples, MemberStreams) {
  struct Case {
    const char* name;
    ByteArray symbols;  // with the identity dictionary, symbols are the bytes
    ByteArray stream;
  };
  // A leading member in which value v occurs 300 - v times (255 never) keeps
  // the dictionary the identity whatever a few more symbols add.
  ByteArray identity;
  // Counts fall from 300 to 46 in steps of one. One more 2 makes 299, a tie with 1, and the lower
  // byte stays first.
  for (int v = 0; v < 255; ++v) identity.insert(identity.end(), static_cast<std::size_t>(300 - v), static_cast<std::uint8_t>(v));
  // Symbols 2, 5, 6 code as 10 00, 10 11, 110 000, which pad to 8B C0. FF takes exactly 16 bits,
  // so it gets a closing 00 byte as the four zeros do.
  const Case cases[] = {
      {"00 00 01", Bytes({0, 0, 1}), Bytes({0x04})},
      {"byte boundary adds a 00", Bytes({0, 0, 0, 0}), Bytes({0x00, 0x00})},
      {"02 05 06", Bytes({2, 5, 6}), Bytes({0x8B, 0xC0})},
      {"FF", Bytes({0xFF}), Bytes({0xFE, 0x01, 0x00})},
  };
  for (const Case& c : cases) {
    clsLS11 codec;
    const ByteArray archive = codec.EncodeLS11(Members({identity, c.symbols}));
    ASSERT_EQ(codec.headerDict()[0xFF], 0xFF) << c.name;
    // Entry 1 starts at 284, so its offset is at 292; its stream is the last and runs to the
    // archive's end.
    const std::size_t offset = LoadBigEndian32(archive.data() + 292);
    EXPECT_EQ(ByteArray(archive.begin() + static_cast<std::ptrdiff_t>(offset), archive.end()), c.stream) << c.name;
    EXPECT_EQ(codec.DecodeLS11(archive)[1].Data, c.symbols) << c.name;
  }
}

TEST(CodecExamples, IdentityMemberCodesTo389Bytes) {
  clsLS11 codec;
  ByteArray all(256);
  std::iota(all.begin(), all.end(), 0);
  const ByteArray archive = codec.EncodeLS11(Members({all}));
  for (int s = 0; s < 256; ++s) ASSERT_EQ(codec.headerDict()[s], s);
  // A symbol with k suffix bits costs 2k bits. Symbols 0 to 253 cost 3076 bits, 254 and 255 cost
  // 16 each: 3108 bits, or 388.5 bytes, rounded up.
  EXPECT_EQ(FirstStream(archive).size(), 389u);
  EXPECT_EQ(ByteArray(archive.begin() + 272, archive.begin() + 288),
            Bytes({0, 0, 0x01, 0x85, 0, 0, 0x01, 0x00, 0, 0, 0x01, 0x20, 0, 0, 0, 0}));
  EXPECT_EQ(codec.DecodeLS11(archive)[0].Data, all);
}

TEST(CodecExamples, SixteenMebibyteSizeIsWrittenAs01000000) {
  clsLS11 codec;
  const ByteArray member(16777216, 0x5A);
  const ByteArray archive = codec.EncodeLS11(Members({member}));
  EXPECT_EQ(ByteArray(archive.begin() + 276, archive.begin() + 280), Bytes({0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(codec.DecodeLS11(archive)[0].Data, member);
}

TEST(CodecExamples, FixedTablesAfterCreation) {
  clsLS11 codec;
  EXPECT_EQ(ByteArray(codec.headerString().begin(), codec.headerString().end()),
            Bytes({0x4C, 0x53, 0x31, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The base for k suffix bits is 2^k - 2, the first value coded with that length; k runs from 1
  // to 31.
  EXPECT_EQ(codec.weylVal(1), 0);
  EXPECT_EQ(codec.weylVal(2), 2);
  EXPECT_EQ(codec.weylVal(8), 254);
  EXPECT_EQ(codec.weylVal(31), 2147483646);
  EXPECT_THROW(codec.weylVal(0), std::out_of_range);
  EXPECT_THROW(codec.weylVal(32), std::out_of_range);
  struct Sample { int s, bitLen, prefix, suffix; };
  // Bits are left-aligned in their byte: 5 is base 2 plus 3, so prefix 10 becomes 80 and suffix 11
  // becomes C0.
  for (const Sample& x : {Sample{5, 2, 0x80, 0xC0}, Sample{6, 3, 0xC0, 0x00}, Sample{253, 7, 0xFC, 0xFE},
                          Sample{255, 8, 0xFE, 0x01}}) {
    const EncWeylEntry& e = codec.encWeyl()[static_cast<std::size_t>(x.s)];
    EXPECT_EQ(e.BitLen, x.bitLen) << x.s;
    EXPECT_EQ(e.PrefixBits, x.prefix) << x.s;
    EXPECT_EQ(e.SuffixBits, x.suffix) << x.s;
  }
}

}  // namespace
}  // namespace zorvik
