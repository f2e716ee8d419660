// The fast codec against the step-by-step model, on generated streams and
// archives, failing ones included: the same bytes, or the same failure kind
// under the same procedure name.
#include <gtest/gtest.h>

#include <memory>

#include "codec/clsLS11.h"
#include "codec/engine/stream_decoder.h"
#include "support/ls11_model.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

using model::MemberResult;
using model::Observe;
using model::Status;

// A few dictionaries with their decode tables: the identity, one that
// repeats three bytes, and random ones.
struct Dictionaries {
  std::vector<ls11::Dictionary> dicts;
  std::vector<std::unique_ptr<ls11::DecodeTable>> tables;
  explicit Dictionaries(gen::StreamGenerator& g) {
    dicts.push_back(gen::IdentityDictionary());
    for (int i = 0; i < 3; ++i) {
      ls11::Dictionary dict;
      for (std::uint8_t& b : dict) b = static_cast<std::uint8_t>(g.Below(i == 0 ? 3 : 256));
      dicts.push_back(dict);
    }
    for (const ls11::Dictionary& dict : dicts) tables.push_back(std::make_unique<ls11::DecodeTable>(dict));
  }
};

// The model itself, against streams whose symbols the generator knows.
TEST(CodecDifferential, ModelDecodesWhatTheGeneratorWrote) {
  gen::StreamGenerator g(7);
  for (int i = 0; i < 1000; ++i) {
    const gen::GeneratedStream s = g.Valid();
    const auto symbols = model::DecodeSymbols(s.bytes);
    ASSERT_EQ(symbols.status, Status::Ok) << "stream " << i << ": " << Describe(symbols);
    ASSERT_EQ(symbols.value, s.symbols) << "stream " << i;
  }
}

TEST(CodecDifferential, StreamsMatchTheModel) {
  gen::StreamGenerator g(20240611);
  const Dictionaries dictionaries(g);
  int compared = 0;
  for (int i = 0; i < 4000; ++i) {
    const gen::GeneratedStream s = g.Any();
    const std::size_t d = g.Below(dictionaries.dicts.size());
    const ls11::Dictionary& dict = dictionaries.dicts[d];
    const std::int64_t count = s.known ? static_cast<std::int64_t>(s.symbols.size()) : 20;
    const std::int64_t sizes[] = {0, count / 2, count, count + 5};
    const auto decSize = static_cast<std::int32_t>(sizes[g.Below(4)]);

    const auto expected = model::DecodeMember(s.bytes, dict, decSize);
    if (expected.status == Status::Refused) continue;
    ++compared;
    // Mostly with the tables made once; now and then with one made for the call.
    const bool ownTable = g.Chance(0.1);
    const auto decoded = Observe([&] {
      MemberResult r;
      r.data.assign(static_cast<std::size_t>(decSize), 0xEE);
      r.symbolCount = ownTable ? ls11::DecodeStream(s.bytes, dict, decSize, r.data.data())
                               : ls11::DecodeStream(s.bytes, *dictionaries.tables[d], decSize, r.data.data());
      return r;
    });
    ASSERT_EQ(decoded, expected) << "stream " << i << ", decoded size " << decSize;

    const auto checked = Observe([&] { return std::int64_t{ls11::CheckStream(s.bytes, decSize)}; });
    ASSERT_EQ(checked.status, expected.status) << "stream " << i;
    EXPECT_EQ(checked.kind, expected.kind) << "stream " << i;
    EXPECT_EQ(checked.procName, expected.procName) << "stream " << i;
    if (expected.status == Status::Ok) {
      EXPECT_EQ(checked.value, expected.value.symbolCount) << "stream " << i;
    }
  }
  EXPECT_GT(compared, 3900);
}

// One archive decoded member by member through ReadHeader and DecodeMember or
// CheckMember: the members up to the first failure, and that failure.
model::Outcome<MemberList> MemberByMember(clsLS11& codec, ByteSpan archive, bool check) {
  return Observe([&] {
    const ArchiveHeader header = codec.ReadHeader(archive);
    const std::size_t n = header.size();
    MemberList members(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (check) {
        codec.CheckMember(archive, header, i);
      } else {
        codec.DecodeMember(archive, header, i, members[i].Data);
      }
    }
    return check ? MemberList{} : members;
  });
}

TEST(CodecDifferential, ArchivesMatchTheModel) {
  gen::StreamGenerator g(99);
  clsLS11 codec;  // one object throughout: no call may leave state behind for the next
  int failures = 0;
  for (int i = 0; i < 1500; ++i) {
    const ByteArray archive = g.Archive();
    const auto expected = model::DecodeArchive(archive);
    ASSERT_NE(expected.status, Status::Refused) << "archive " << i;

    const auto decoded = Observe([&] { return codec.DecodeLS11(archive); });
    ASSERT_EQ(decoded, expected) << "archive " << i;
    if (expected.status == Status::Failed) {
      ++failures;
      EXPECT_EQ(codec.procName(), expected.procName) << "archive " << i;
    } else {
      EXPECT_EQ(codec.procName(), "Fnc_DecodeDictVal") << "archive " << i;
    }
    EXPECT_TRUE(codec.outData().empty()) << "archive " << i;

    EXPECT_EQ(MemberByMember(codec, archive, false), expected) << "archive " << i;
    const auto checked = MemberByMember(codec, archive, true);
    EXPECT_EQ(checked.status, expected.status) << "archive " << i;
    EXPECT_EQ(checked.kind, expected.kind) << "archive " << i;
    EXPECT_EQ(checked.procName, expected.procName) << "archive " << i;
  }
  // Both sides of the comparison are exercised.
  EXPECT_GT(failures, 300);
  EXPECT_LT(failures, 1200);
}

}  // namespace
}  // namespace zorvik
