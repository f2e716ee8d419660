// What the decoder accepts beyond what the encoder writes, one hand-made
// archive per row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "codec/clsLS11.h"
#include "codec/engine/stream_decoder.h"
#include "support/ls11_model.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

using gen::Bytes;

using gen::ArchiveImage;
using gen::RawEntry;
using gen::StreamWriter;

ByteArray Repeat(std::size_t n, std::uint8_t b) { return ByteArray(n, b); }

// Takes the first array by value and appends to that copy, so callers such as the progress test
// can extend longStream and still use the original.
ByteArray Join(ByteArray a, const ByteArray& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Symbol s is the byte 0x30 + s: symbols show in the member, and 0x00 only
// where the member was extended.
ls11::Dictionary Shifted() {
  ls11::Dictionary dict;
  // The sum wraps modulo 256, so the 256 symbols still map to 256 different bytes: symbol 255
  // becomes 0x2F, the last byte of the row with Literal(255).
  for (std::size_t s = 0; s < 256; ++s) dict[s] = static_cast<std::uint8_t>(0x30 + s);
  return dict;
}

// decSize goes into the entry as given, not derived from the stream, which lets a row declare
// fewer bytes than the stream yields (cut) or more (extended). With a single entry the stream
// lands at 16 + 256 + 12 + 4 = 288.
ByteArray OneMember(ByteArray stream, std::uint32_t decSize, const ls11::Dictionary& dict = Shifted()) {
  return gen::LayOut(dict, {{stream, decSize}});
}

ByteArray OneMember(const StreamWriter& w, std::uint32_t decSize) { return OneMember(w.Bytes(), decSize); }

// Each row goes through DecodeLS11 as a whole, then through DecodeMember and CheckMember one
// member at a time, and last through the model, so the ways of reading an archive cannot drift
// apart on these inputs.
TEST(CodecDecoder, AcceptsTheWholeFormat) {
  struct Row {
    const char* reason;
    // A function rather than ready bytes, so the archive is built inside the loop, where
    // SCOPED_TRACE already names the row.
    std::function<ByteArray()> archive;
    std::vector<ByteArray> members;
  };
  // A code is k-1 one-bits, a zero-bit and k suffix bits, with the value 2^k - 2 + suffix. Values
  // above 256 are a distance plus 256, and the next value plus 3 is the length. So 1F E0 48 splits
  // into 00 (literal 0), 01 (literal 1), 11111110 00000100 (254 + 4 = 258, distance 2) and 1000
  // (2, length 5), giving 2 + 5 = 7 symbols.
  const Row rows[] = {
      {"one member: entry 0 at 288, the list holds index 0", [] { return OneMember(gen::LiteralStream({1, 2}), 2); },
       {Bytes({0x31, 0x32})}},
      {"the no-op value 256 produces nothing",
       [] { return OneMember(StreamWriter().Literal(5).NoOp().Literal(6), 2); }, {Bytes({0x35, 0x36})}},
      {"length value 300 is a length of 303, not a new distance",
       [] { return OneMember(StreamWriter().Literal(7).Copy(1, 300).Literal(9), 305); },
       {Join(Repeat(304, 0x37), Bytes({0x39}))}},
      {"distance 1, length value 0 after a single literal", [] { return OneMember(StreamWriter().Literal(9).Copy(1, 0), 4); },
       {Repeat(4, 0x39)}},
      {"distance 2, length 5 extends a b to a b a b a b a", [] { return OneMember(Bytes({0x1F, 0xE0, 0x48}), 7); },
       {Bytes({0x30, 0x31, 0x30, 0x31, 0x30, 0x31, 0x30})}},
      {"the stream ends right after a distance: it is dropped",
       [] { return OneMember(StreamWriter().Literal(0).Literal(1).Literal(2).Value(258), 5); },
       {Bytes({0x30, 0x31, 0x32, 0, 0})}},
      {"the stream ends inside a prefix: the code is dropped",
       [] { return OneMember(StreamWriter().Literal(3).Literal(0).Bits(0b11, 2), 3); }, {Bytes({0x33, 0x30, 0})}},
      {"a prefix whose zero-bit ends a byte, its suffix in the next",
       [] { return OneMember(StreamWriter().Literal(0).Literal(0).Value(20), 3); }, {Bytes({0x30, 0x30, 0x44})}},
      {"a 16-bit code from the last two bits of a byte spans three bytes",
       [] { return OneMember(StreamWriter().Literal(0).Literal(0).Literal(0).Literal(255), 4); },
       {Bytes({0x30, 0x30, 0x30, 0x2F})}},
      {"padding symbols are cut to the decoded size", [] { return OneMember(Bytes({0x00}), 2); }, {Bytes({0x30, 0x30})}},
      {"extension with 0x00, not dictionary[0]", [] { return OneMember(Bytes({0x04}), 7); },
       {Bytes({0x30, 0x30, 0x31, 0x30, 0, 0, 0})}},
      {"a dictionary that holds a byte twice",
       [] {
         // 0x11 is the codes 00 01 00 01, symbols 0 1 0 1. With both symbols mapped to 0x30 the
         // member is four equal bytes, so decoding must not rely on the dictionary being a
         // permutation.
         ls11::Dictionary dict = Shifted();
         dict[1] = dict[0];
         return OneMember(Bytes({0x11}), 4, dict);
       },
       {Repeat(4, 0x30)}},
      {"the first 16 bytes and the table-end bytes are not read",
       [] {
         ArchiveImage image;
         image.header.fill(0xFF);
         image.tableEnd.fill(0xFF);
         image.entries = {RawEntry{1, 1, 288}};
         image.Place(288, gen::LiteralStream({3}));
         return image.Bytes();
       },
       {Bytes({3})}},
      {"bytes after the last stream are ignored",
       [] { return Join(OneMember(gen::LiteralStream({1}), 1), Repeat(9, 0xFF)); }, {Bytes({0x31})}},
      {"a stream read from offset 0: the header's LS11 as codes",
       [] {
         // 4C 53 31 31 splits into 01 00 110001 01 00 110011 00 01 00 110001, the ten symbols 1 0
         // 7 1 0 9 0 1 0 7. The default dictionary leaves them unchanged. Two entries push the
         // ordinary stream to 272 + 24 + 4 = 300.
         ArchiveImage image;
         image.entries = {RawEntry{1, 1, 300}, RawEntry{4, 10, 0}};
         image.Place(300, gen::LiteralStream({1}));
         return image.Bytes();
       },
       {Bytes({1}), Bytes({1, 0, 7, 1, 0, 9, 0, 1, 0, 7})}},
      {"streams out of order, with gaps, shared and overlapping",
       [] {
         ArchiveImage image;
         image.dict = Shifted();
         // Fields are stored size, decoded size and offset. Five entries end the table at 272 + 60
         // + 4 = 336. Entries 1 and 3 share AB 00 but cut it at 2 and 6 symbols; entry 4 starts at
         // its second byte, whose four 0 symbols leave one byte to extend.
         image.entries = {RawEntry{1, 2, 336}, RawEntry{2, 2, 343}, RawEntry{1, 1, 342}, RawEntry{2, 6, 343},
                          RawEntry{1, 5, 344}};
         image.Place(336, gen::LiteralStream({1, 2}));
         image.Place(337, Repeat(5, 0xFF));
         image.Place(342, gen::LiteralStream({3}));
         image.Place(343, gen::LiteralStream({4, 5}));  // AB 00
         return image.Bytes();
       },
       {Bytes({0x31, 0x32}), Bytes({0x34, 0x35}), Bytes({0x33}), Bytes({0x34, 0x35, 0x30, 0x30, 0x30, 0x30}),
        Bytes({0x30, 0x30, 0x30, 0x30, 0})}},
      {"a copy of two billion symbols in a 20-byte stream: counted, not stored",
       [] {
         // The codes take 6 + 16 + 60 = 82 bits, and the 78 zero-bits up to 20 bytes add 39
         // literals. The total, 1 + 2,000,000,003 + 39, still fits a signed 32-bit count; a larger
         // copy could turn this row into an overflow.
         ByteArray stream = StreamWriter().Literal(7).Copy(1, 2000000000).Bytes();
         stream.resize(20, 0);
         return OneMember(stream, 16);
       },
       {Repeat(16, 0x37)}},
      {"decoded size 0 and stored size 0 read no byte, wherever the offset points",
       [] {
         ArchiveImage image;
         // The second offset lies far beyond the end of this small archive, so a range check on
         // the offset alone would wrongly refuse the member.
         image.entries = {RawEntry{0, 0, 300}, RawEntry{0, 0, 0xFFFFFF}};
         return image.Bytes();
       },
       {ByteArray{}, ByteArray{}}},
      {"decoded size 0: a stream that yields no symbol is no failure",
       [] { return OneMember(Bytes({0xFF}), 0); }, {ByteArray{}}},
      {"decoded size 0: a good stream gives an empty member", [] { return OneMember(gen::LiteralStream({1, 2}), 0); },
       {ByteArray{}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const ByteArray archive = row.archive();
    MemberList expected;
    for (const ByteArray& m : row.members) expected.push_back(MemberData{m});

    clsLS11 codec;
    const auto decoded = model::Observe([&] { return codec.DecodeLS11(archive); });
    EXPECT_EQ(decoded, model::Ok(expected));
    // Stops at once if the whole-archive decode failed: the mismatch is already reported, and
    // DecodeMember outside Observe would throw out of the test.
    for (std::size_t i = 0; i < expected.size() && decoded.status == model::Status::Ok; ++i) {
      ByteArray one;
      const ArchiveHeader header = codec.ReadHeader(archive);
      codec.DecodeMember(archive, header, i, one);
      EXPECT_EQ(one, expected[i].Data) << "member " << i;
      EXPECT_NO_THROW(codec.CheckMember(archive, header, i)) << "member " << i;
    }
    const auto modelled = model::DecodeArchive(archive, std::size_t{1} << 20);
    // A refusal is neither a result nor a failure of the format, so there is nothing to compare;
    // the row's hand-written bytes remain the check.
    if (modelled.status != model::Status::Refused) {
      EXPECT_EQ(modelled, model::Ok(expected)) << "model";
    }
  }
}

// Every code length k from 1 to 30 at each of the four bit positions a code
// can start at, read as a copy's length value after 1 to 4 literals: the
// symbol count tells the value read. The copy's distance is 1, or reaches far
// back into a run of 40,000 symbols, so that distance and length codes
// together pass the 56 bits one load shows; the stream ends right after the
// copy (the bit-by-bit path) or 9 bytes later (the fast path). Copies too long
// to store are only counted.
TEST(CodecDecoder, ValuesOfEveryCodeLengthAtEveryBitPosition) {
  constexpr std::int64_t kStoreLimit = std::int64_t{1} << 18;
  constexpr std::uint64_t kRun = 40000;
  const ls11::DecodeTable identity(gen::IdentityDictionary());
  for (unsigned k = 1; k <= 30; ++k) {
    const std::uint64_t top = (std::uint64_t{1} << k) - 1;
    for (const std::uint64_t suffix : {std::uint64_t{0}, top, 0x5555555555555555 & top}) {
      for (const std::uint64_t distance : {1, 5000, 30000}) {
        for (unsigned literals = 1; literals <= 4; ++literals) {
          for (const std::size_t trailing : {0, 9}) {
            const std::uint64_t w = (std::uint64_t{1} << k) - 2 + suffix;
            StreamWriter writer;
            for (unsigned j = 1; j <= literals; ++j) writer.Literal(j);
            const std::uint64_t run = distance == 1 ? 0 : kRun;
            if (run > 0) writer.Copy(1, run - 3);
            writer.Copy(distance, w);
            ByteArray stream = writer.Bytes();
            stream.resize(stream.size() + trailing, 0);
            // The zero-bits after the copy decode as literals 0.
            const auto padding = static_cast<std::int64_t>(8 * stream.size() - writer.BitCount()) / 2;
            const auto copied = static_cast<std::int64_t>(run + w + 3);
            const std::int64_t count = literals + copied + padding;
            if (count > ls11::kMaxField) continue;  // an overflow, a row of the failure table
            SCOPED_TRACE(testing::Message() << "k " << k << ", suffix " << suffix << ", distance " << distance
                                            << ", after " << literals << " literals, " << trailing << " bytes more");

            EXPECT_EQ(ls11::CheckStream(stream, 1), count);
            // The literals, copies of the last of them, then the padding's 0s.
            const auto stored = static_cast<std::size_t>(count <= kStoreLimit ? count : literals + 3);
            std::vector<std::uint8_t> expected(stored, 0);
            std::fill_n(expected.begin(), std::min<std::size_t>(literals + copied, stored), literals);
            for (unsigned j = 1; j <= literals; ++j) expected[j - 1] = static_cast<std::uint8_t>(j);
            ByteArray out(stored);
            EXPECT_EQ(ls11::DecodeStream(stream, identity, static_cast<std::int32_t>(stored), out.data()), count);
            const auto [wrong, _] = std::mismatch(out.begin(), out.end(), expected.begin());
            EXPECT_EQ(wrong, out.end()) << "first wrong byte at " << (wrong - out.begin());
          }
        }
      }
    }
  }
}

// Progress counts the members' decoded bytes, checked ones too, whatever the
// threads; within a long member it moves as the bytes are produced, so that
// a member that fails near its end has already counted most of them.
TEST(CodecDecoder, ProgressCountsDecodedBytesAlsoWithinALongMember) {
  constexpr std::uint32_t kMiB = 1u << 20;
  // 5 MiB of 00 bytes are 20 MiB of literals 0; the bad one ends with a
  // prefix of 40 one-bits.
  const ByteArray longStream(5 * kMiB, 0);
  // The declared size in the bad archive is 24 MiB, but the stream yields only 20 MiB of symbols
  // before the overlong prefix, which leaves room between the two progress bounds below.
  const ByteArray badStream = Join(longStream, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  const ByteArray small = gen::LiteralStream({1, 2, 3});
  // The sizes 1000 and 2 do not match the three symbols of the small stream: progress must follow
  // the decoded size, extension included and cut symbols left out.
  const ByteArray good = gen::LayOut(Shifted(), {{small, 3}, {longStream, 20 * kMiB}, {small, 1000}, {small, 2}});
  const ByteArray bad = gen::LayOut(Shifted(), {{small, 3}, {badStream, 24 * kMiB}, {small, 2}});
  for (const unsigned threads : {1u, 4u}) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << (check ? "checking" : "decoding"));
      clsLS11 codec;
      codec.SetThreadCount(threads);
      Progress progress;
      codec.SetProgress(&progress);
      auto run = [&](const ByteArray& archive) {
        const ArchiveHeader header = codec.ReadHeader(archive);
        std::vector<ByteArray> outs(header.size());
        if (check)
          codec.CheckMembers(archive, header);
        else
          codec.DecodeMembers(archive, header, 0, outs);
      };
      run(good);
      EXPECT_EQ(progress.done(), 3u + 20 * kMiB + 1000 + 2);
      // The counter goes on adding from run to run; without this the 20 MiB of the good archive
      // would satisfy the lower bound below by themselves.
      progress.Reset();
      EXPECT_THROW(run(bad), Failure);
      EXPECT_EQ(codec.failedMember(), 1u);
      // Of the 20 MiB produced before the failure up to 4 MiB may be uncounted, so progress can be
      // reported in steps rather than per byte.
      EXPECT_GE(progress.done(), 16 * kMiB);
      EXPECT_LT(progress.done(), 3u + 24 * kMiB);
    }
  }
}

}  // namespace
}  // namespace zorvik
