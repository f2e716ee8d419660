// Malformed archives, one per row with its reason: the failure's kind and the
// procedure named in the report, which the codec also leaves in procName().
#include <gtest/gtest.h>

#include <functional>

#include "codec/clsLS11.h"
#include "support/ls11_model.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

using gen::ArchiveImage;
using gen::RawEntry;
using gen::StreamWriter;

constexpr FailureKind kIndex = FailureKind::IndexOutOfRange;
constexpr FailureKind kOverflow = FailureKind::Overflow;
constexpr FailureKind kMemory = FailureKind::OutOfMemory;

// Two members: 01 02 03 at 300 and 04 05 at 302; 304 bytes in all.
ArchiveImage TwoMembers() {
  ArchiveImage image;
  const ByteArray a = gen::LiteralStream({1, 2, 3});
  const ByteArray b = gen::LiteralStream({4, 5});
  // Two 12-byte entries from 272 end at 296, and four bytes that end the table put the first
  // stream at 300. Literals 1, 2, 3 take 2 + 4 + 4 bits, so 2 bytes; 4, 5 take exactly 8 bits, and
  // the closing 00 makes that 2 bytes as well.
  image.entries = {RawEntry{2, 3, 300}, RawEntry{2, 2, 302}};
  image.Place(300, a);
  image.Place(302, b);
  return image;
}

ByteArray Cut(ByteArray bytes, std::size_t size) {
  // Only for shortening: a size above the current one would append zero bytes instead.
  bytes.resize(size);
  return bytes;
}

// Member 0 of decoded size 8 is the stream given.
ByteArray OneMember(const StreamWriter& w, std::uint32_t decSize = 8) {
  // decSize is only what the table claims and is not derived from the stream, so a row can pair
  // any stream with any size, 0 included.
  return gen::LayOut(gen::IdentityDictionary(), {{w.Bytes(), decSize}});
}

// The same stream as member 1, after a good member 0.
ByteArray SecondMember(const StreamWriter& w, std::uint32_t decSize = 8) {
  return gen::LayOut(gen::IdentityDictionary(), {{gen::LiteralStream({1}), 1}, {w.Bytes(), decSize}});
}

ByteArray WithEntry(std::size_t index, RawEntry entry) {
  ArchiveImage image = TwoMembers();
  // The streams are already placed by absolute offset, so this changes the table's claim and
  // leaves the data where it was.
  image.entries[index] = entry;
  return image.Bytes();
}

ByteArray WithFirstOffset(std::uint32_t f) {
  ArchiveImage image = TwoMembers();
  // The table holds (F - 276) / 12 entries: 300 gives 2, 287 leaves 11 bytes, too few for one, and
  // 304 leaves 28, no multiple of 12. At F = 2^31, F - 1 still fits a signed 32-bit value and the
  // table is merely too long; from 2^31 + 1 on it does not fit, which is an overflow.
  image.entries[0].offset = f;
  return image.Bytes();
}

// A fresh writer at each call, so rows can chain onto it without sharing state. The leading symbol
// gives a copy at distance 1 something to read, which leaves the fault to what the row appends.
StreamWriter One() { return StreamWriter().Literal(1); }

// In the prefix rows, n one-bits and a zero mean k = n + 1; base values end at k = 31, and 255
// ones would make k 256, beyond the 8-bit counter. In the copy rows, a copy adds its length value
// + 3 symbols, and the running count may reach 2^31 - 1 but not pass it: after one symbol, length
// value 2147483643 gives exactly 2^31 - 1, and 2147483644 is one too many.
TEST(CodecFailures, MalformedArchives) {
  struct Row {
    const char* reason;
    // A function, so an archive is built only when its row runs. Rows that capture good do so by
    // reference, so good must be declared before them.
    std::function<ByteArray()> archive;
    FailureKind kind;
    const char* procName;
    // Last and defaulted, so only a row that needs its own budget names one: 2^30, below that
    // row's decoded size of 2^31 - 1.
    std::uint64_t budget = clsLS11::kDefaultDecodeBudget;
  };
  // The regions that the cuts below fall in: header to 16, dictionary to 272, entry 0 to 284,
  // entry 1 to 296, table end to 300, member 0's stream to 302, member 1's to 304.
  const ByteArray good = TwoMembers().Bytes();
  // The procedure name tells which stage refuses. Member 0's stream must lie inside the file
  // already when the table is read, so a cut at 301 fails in Sub_SetHeaderPos; a later member's
  // stream is found short only on decoding, so a cut at 303 fails in Fnc_DecodeDictVal. Sizes of
  // 2^31 and above overflow while the table is read.
  const Row rows[] = {
      // Truncation at every region boundary.
      {"empty file", [&] { return Cut(good, 0); }, kIndex, "Sub_SetHeaderDict"},
      {"header only", [&] { return Cut(good, 16); }, kIndex, "Sub_SetHeaderDict"},
      {"dictionary one byte short", [&] { return Cut(good, 271); }, kIndex, "Sub_SetHeaderDict"},
      {"dictionary complete, no table", [&] { return Cut(good, 272); }, kIndex, "Sub_SetHeaderPos"},
      {"entry 0's offset one byte short", [&] { return Cut(good, 283); }, kIndex, "Sub_SetHeaderPos"},
      {"entry 0 complete, entry 1 missing", [&] { return Cut(good, 284); }, kIndex, "Sub_SetHeaderPos"},
      {"table one byte short", [&] { return Cut(good, 295); }, kIndex, "Sub_SetHeaderPos"},
      {"table end missing: member 0's stream is past the end", [&] { return Cut(good, 296); }, kIndex, "Sub_SetHeaderPos"},
      {"data area empty", [&] { return Cut(good, 300); }, kIndex, "Sub_SetHeaderPos"},
      {"member 0's stream cut", [&] { return Cut(good, 301); }, kIndex, "Sub_SetHeaderPos"},
      {"member 1's stream missing", [&] { return Cut(good, 302); }, kIndex, "Fnc_DecodeDictVal"},
      {"member 1's stream cut", [&] { return Cut(good, 303); }, kIndex, "Fnc_DecodeDictVal"},

      // Entry 0's offset F sizes the table.
      {"F = 0: no table", [] { return WithFirstOffset(0); }, kIndex, "Sub_SetHeaderPos"},
      {"F = 276: a table of no bytes", [] { return WithFirstOffset(276); }, kIndex, "Sub_SetHeaderPos"},
      {"F = 277: a table of one byte", [] { return WithFirstOffset(277); }, kIndex, "Sub_SetHeaderPos"},
      {"F = 287: one byte short of an entry", [] { return WithFirstOffset(287); }, kIndex, "Sub_SetHeaderPos"},
      {"F = 304: two entries and 4 bytes more", [] { return WithFirstOffset(304); }, kIndex, "Sub_SetHeaderPos"},
      {"F = 2^31 - 1: the table runs past the end", [] { return WithFirstOffset(0x7FFFFFFF); }, kIndex, "Sub_SetHeaderPos"},
      {"F = 2^31: the table runs past the end", [] { return WithFirstOffset(0x80000000); }, kIndex, "Sub_SetHeaderPos"},
      {"F = 2^31 + 1: F - 1 is no 32-bit value", [] { return WithFirstOffset(0x80000001); }, kOverflow, "Sub_SetHeaderPos"},
      {"F = 2^32 - 1", [] { return WithFirstOffset(0xFFFFFFFF); }, kOverflow, "Sub_SetHeaderPos"},

      // The other table fields, at 2^31 - 1, 2^31 and 2^32 - 1.
      {"stored size 2^31 - 1 of member 0", [] { return WithEntry(0, {0x7FFFFFFF, 3, 300}); }, kIndex, "Sub_SetHeaderPos"},
      {"stored size 2^31 - 1 of member 1", [] { return WithEntry(1, {0x7FFFFFFF, 2, 302}); }, kIndex, "Fnc_DecodeDictVal"},
      {"stored size 2^31", [] { return WithEntry(1, {0x80000000, 2, 302}); }, kOverflow, "Sub_SetHeaderPos"},
      {"stored size 2^32 - 1", [] { return WithEntry(1, {0xFFFFFFFF, 2, 302}); }, kOverflow, "Sub_SetHeaderPos"},
      {"decoded size 2^31 - 1, above the budget", [] { return WithEntry(1, {2, 0x7FFFFFFF, 302}); }, kMemory,
       "Sub_SetHeaderPos", std::uint64_t{1} << 30},
      {"decoded size 2^31", [] { return WithEntry(1, {2, 0x80000000, 302}); }, kOverflow, "Sub_SetHeaderPos"},
      {"decoded size 2^32 - 1", [] { return WithEntry(1, {2, 0xFFFFFFFF, 302}); }, kOverflow, "Sub_SetHeaderPos"},
      {"offset 2^31 - 1", [] { return WithEntry(1, {2, 2, 0x7FFFFFFF}); }, kIndex, "Fnc_DecodeDictVal"},
      {"offset 2^31", [] { return WithEntry(1, {2, 2, 0x80000000}); }, kOverflow, "Sub_SetHeaderPos"},
      {"offset 2^32 - 1", [] { return WithEntry(1, {2, 2, 0xFFFFFFFF}); }, kOverflow, "Sub_SetHeaderPos"},
      {"offset at the end of the file", [] { return WithEntry(1, {2, 2, 304}); }, kIndex, "Fnc_DecodeDictVal"},
      {"stream's last byte one past the end", [] { return WithEntry(1, {3, 2, 302}); }, kIndex, "Fnc_DecodeDictVal"},
      {"1,000 members of 2 GiB each, all reading one stream",
       [] {
         ArchiveImage image;
         // 1000 entries end at 272 + 12000 = 12272, and the table's four end bytes put the shared
         // stream at 12276. Entry 0 must hold this offset, since it sets the entry count.
         image.entries.assign(1000, RawEntry{2, 0x7FFFFFFF, 12276});
         // Member 0 gets its true size of three symbols, so the refusal comes from the others: 999
         // times 2^31 - 1 is about 2.1 trillion bytes, claimed by a file of some 12 KB.
         image.entries[0].decSize = 3;
         image.Place(12276, gen::LiteralStream({1, 2, 3}));
         return image.Bytes();
       },
       kMemory, "Sub_SetHeaderPos"},

      // Prefixes.
      {"31 one-bits and a zero: k = 32 has no base value",
       [] { return OneMember(One().Ones(31).Bits(0, 1).Bits(0, 32)); }, kIndex, "Fnc_GetWeylVal"},
      {"32 one-bits and a zero", [] { return OneMember(One().Ones(32).Bits(0, 1).Bits(0, 33)); }, kIndex, "Fnc_GetWeylVal"},
      {"254 one-bits and a zero: k = 255", [] { return OneMember(One().Ones(254).Bits(0, 1)); }, kIndex, "Fnc_GetWeylVal"},
      {"255 one-bits and a zero: the 8-bit counter passes 255", [] { return OneMember(One().Ones(255).Bits(0, 1)); },
       kOverflow, "Fnc_GetWeylVal"},
      {"300 one-bits and no zero", [] { return OneMember(One().Ones(300)); }, kOverflow, "Fnc_GetWeylVal"},
      {"a long prefix in member 1", [] { return SecondMember(One().Ones(40).Bits(0, 1)); }, kIndex, "Fnc_GetWeylVal"},

      // Values.
      {"k = 31, suffix 2: the value 2^31", [] { return OneMember(One().Code(31, 2)); }, kOverflow, "Fnc_GetPosVal"},
      {"k = 31, all suffix bits set: 2^32 - 3", [] { return OneMember(One().Code(31, 0x7FFFFFFF)); }, kOverflow,
       "Fnc_GetPosVal"},
      {"a value above 2^31 - 1 as a copy's length", [] { return OneMember(One().Value(257).Code(31, 5)); }, kOverflow,
       "Fnc_GetPosVal"},

      // Copies.
      {"a copy before any symbol", [] { return OneMember(StreamWriter().Copy(1, 0)); }, kIndex, "Sub_PutDictVal"},
      {"a copy after the no-op, still before any symbol", [] { return OneMember(StreamWriter().NoOp().Copy(1, 0)); },
       kIndex, "Sub_PutDictVal"},
      {"distance 3 after two symbols", [] { return OneMember(One().Literal(2).Copy(3, 0)); }, kIndex, "Sub_PutDictVal"},
      {"distance 2^31 - 257 (the value 2^31 - 1)", [] { return OneMember(One().Code(31, 1).Value(0)); }, kIndex,
       "Sub_PutDictVal"},
      {"a bad copy in a member of decoded size 0: its stream is still checked",
       [] { return OneMember(StreamWriter().Copy(1, 0), 0); }, kIndex, "Sub_PutDictVal"},
      {"a copy before any symbol in member 1", [] { return SecondMember(StreamWriter().Copy(1, 0)); }, kIndex,
       "Sub_PutDictVal"},
      {"length value 2147483644 after one symbol: the count passes 2^31 - 1",
       [] { return OneMember(One().Copy(1, 2147483644)); }, kOverflow, "Sub_PutDictVal"},
      {"length value 2147483645: w + 3 passes 2^31 - 1", [] { return OneMember(One().Copy(1, 2147483645)); }, kOverflow,
       "Sub_PutDictVal"},
      {"length value 2147483645 with a bad distance: the length is computed first",
       [] { return OneMember(One().Copy(9, 2147483645)); }, kOverflow, "Sub_PutDictVal"},
      {"two copies of a billion symbols each, in 19 bytes",
       [] { return OneMember(One().Copy(1, 1000000000).Copy(1, 1200000000)); }, kOverflow, "Sub_PutDictVal"},
      {"a literal after 2^31 - 1 symbols", [] { return OneMember(One().Copy(1, 2147483643).Literal(1)); }, kOverflow,
       "Sub_PutNoDictVal"},

      // Streams that yield no symbol.
      {"the single byte FF", [] { return OneMember(StreamWriter().Bits(0xFF, 8)); }, kIndex, "Fnc_DecodeDictVal"},
      {"the no-op value 256 alone", [] { return OneMember(StreamWriter().NoOp()); }, kIndex, "Fnc_DecodeDictVal"},
      {"a distance and no length", [] { return OneMember(StreamWriter().Value(300)); }, kIndex, "Fnc_DecodeDictVal"},
      {"stored size 0, decoded size 8", [] { return WithEntry(1, {0, 8, 302}); }, kIndex, "Fnc_DecodeDictVal"},
      {"the byte FF as member 1", [] { return SecondMember(StreamWriter().Bits(0xFF, 8)); }, kIndex, "Fnc_DecodeDictVal"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const ByteArray archive = row.archive();
    // A new codec for each row, so that procName() and outData() cannot hold anything from the row
    // before.
    clsLS11 codec;
    codec.setDecodeBudget(row.budget);
    const auto outcome = model::Observe([&] { return codec.DecodeLS11(archive); });
    // ASSERT leaves the whole test, so the rows after one that does not fail are not run; the
    // EXPECTs below let the loop go on.
    ASSERT_EQ(outcome.status, model::Status::Failed) << Describe(outcome);
    EXPECT_EQ(outcome.kind, row.kind);
    EXPECT_EQ(outcome.procName, row.procName);
    EXPECT_EQ(codec.procName(), row.procName);
    // Nothing of a good member 0 may be left behind when member 1 fails.
    EXPECT_TRUE(codec.outData().empty());

    // The model agrees wherever it can answer (it cannot hold 2 GiB members
    // nor run copies of billions of symbols).
    if (row.kind == kMemory) continue;
    // The model works under a limit of 2^20. Where it answers Refused it has no verdict, so such a
    // row rests on the codec checks above.
    const auto expected = model::DecodeArchive(archive, std::size_t{1} << 20);
    if (expected.status == model::Status::Refused) continue;
    EXPECT_EQ(expected.status, model::Status::Failed) << "model: " << Describe(expected);
    EXPECT_EQ(expected.kind, row.kind) << "model";
    EXPECT_EQ(expected.procName, row.procName) << "model";
  }
}

TEST(CodecFailures, EmptyMemberListStopsInFnc_GetDecodeLS11Array) {
  clsLS11 codec;
  // The encoder fails here, although the procedure it reports has Decode in its name. The argument
  // is a list with no member, which differs from a list of one empty member: that one can be
  // encoded.
  const auto outcome = model::Observe([&] { return codec.EncodeLS11({}); });
  ASSERT_EQ(outcome.status, model::Status::Failed);
  EXPECT_EQ(outcome.kind, kIndex);
  EXPECT_EQ(outcome.procName, "Fnc_GetDecodeLS11Array");
  EXPECT_EQ(codec.procName(), "Fnc_GetDecodeLS11Array");
}

}  // namespace
}  // namespace zorvik
