// The rebuild on a base archive (RebuildLS11, MatchBaseMembers,
// HasOrdinaryLayout) on bases our encoder did not write: streams from the
// generator under a shuffled dictionary, with no-op tokens, members cut
// short and extended by their decoded sizes, gaps, shared streams and bytes
// after the last stream. Every output decodes to the listed members through
// the codec and the model, keeps each kept stream byte for byte, and codes
// the others within the stream rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <string>

#include "codec/clsLS11.h"
#include "support/ls11_model.h"
#include "support/stream_gen.h"
#include "support/stream_rules.h"

namespace zorvik {
namespace {

using gen::Bytes;

ls11::Dictionary ShuffledDictionary(std::uint64_t seed) {
  ls11::Dictionary dict = gen::IdentityDictionary();
  std::mt19937_64 rng(seed);
  std::shuffle(dict.begin(), dict.end(), rng);
  return dict;
}

// The streams of a base that no encoder of ours wrote: generated ones with
// their own decoded sizes, one of no-op tokens between literals, one cut
// short and one extended by its decoded size, and two members that decode
// to the same bytes.
std::vector<gen::MemberStream> ForeignStreams(std::uint64_t seed) {
  gen::StreamGenerator g(seed);
  std::vector<gen::MemberStream> streams;
  for (int i = 0; i < 4; ++i) {
    const gen::GeneratedStream s = g.Valid(200);
    streams.push_back({s.bytes, static_cast<std::uint32_t>(s.symbols.size())});
  }
  gen::StreamWriter noOps;
  noOps.Literal(3).NoOp().Literal(200).NoOp().NoOp().Copy(2, 5).Literal(3);
  streams.push_back({noOps.Bytes(), 11});
  streams.push_back({gen::LiteralStream({1, 2, 3, 4, 5, 6, 7, 8}), 5});   // cut short
  streams.push_back({gen::LiteralStream({9, 8, 7}), 40});                  // extended with 00
  streams.push_back({gen::LiteralStream({1, 2, 3, 4, 5, 6, 7, 8}), 5});   // the same bytes again
  return streams;
}

// A base laid out otherwise: a gap between two streams, two entries sharing
// a stream, bytes after the last stream.
ByteArray OddLayoutBase(std::uint64_t seed) {
  const std::vector<gen::MemberStream> streams = ForeignStreams(seed);
  gen::ArchiveImage image;
  image.dict = ShuffledDictionary(seed + 1);
  image.entries.resize(streams.size() + 1);
  std::size_t at = image.DataStart();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (i == 2) at += 5;  // a gap
    image.entries[i] = {static_cast<std::uint32_t>(streams[i].stream.size()), streams[i].decSize,
                        static_cast<std::uint32_t>(at)};
    image.Place(at, streams[i].stream);
    at += streams[i].stream.size();
  }
  image.entries.back() = image.entries[1];  // sharing member 1's stream
  image.Place(at, Bytes({0xDE, 0xAD, 0xBE, 0xEF}));
  return image.Bytes();
}

struct Base {
  const char* reason;
  ByteArray bytes;
  bool ordinary;
};

std::vector<Base> Bases() {
  std::vector<Base> bases;
  for (const std::uint64_t seed : {1u, 2u, 3u})
    bases.push_back({"generated streams, shuffled dictionary", gen::LayOut(ShuffledDictionary(seed), ForeignStreams(seed)),
                     true});
  bases.push_back({"gap, shared stream, bytes after the end", OddLayoutBase(7), false});
  clsLS11 codec;
  const MemberList ours = gen::Members({Bytes({1, 2, 3, 1, 2, 3, 1, 2, 3}), ByteArray(3000, 0x41), Bytes({0x61})});
  bases.push_back({"our level 0", codec.EncodeLS11Level(ours, 0), true});
  bases.push_back({"our level 9", codec.EncodeLS11Level(ours, 9), true});
  return bases;
}

// The base member with the same decoded bytes, by a plain loop: the one at
// the member's own place, else the first.
std::vector<std::int64_t> PlainMatch(const MemberList& base, const MemberList& members) {
  std::vector<std::int64_t> match(members.size(), -1);
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i < base.size() && base[i].Data == members[i].Data) {
      match[i] = static_cast<std::int64_t>(i);  // its own place first
      continue;
    }
    for (std::size_t b = 0; b < base.size() && match[i] < 0; ++b)
      if (base[b].Data == members[i].Data) match[i] = static_cast<std::int64_t>(b);
  }
  return match;
}

// What every rebuild must give: the listed members through the codec and
// the model, the base's header and dictionary, kept streams as they were,
// coded streams within the rules, the ordinary layout.
void ExpectGoodRebuild(ByteSpan base, const ByteArray& out, const MemberList& members,
                       const std::vector<std::int64_t>& keep) {
  clsLS11 codec;
  EXPECT_EQ(codec.DecodeLS11(out), members);
  const auto model = model::DecodeArchive(out);
  ASSERT_EQ(model.status, model::Status::Ok) << support::Describe(model);
  EXPECT_EQ(model.value, members);
  ASSERT_GE(out.size(), 272u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 272, base.begin())) << "header and dictionary";
  const ArchiveHeader baseHeader = codec.ReadHeader(base);
  const ArchiveHeader header = codec.ReadHeader(out);
  EXPECT_TRUE(clsLS11::HasOrdinaryLayout(out, header));
  ASSERT_EQ(header.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE("member " + std::to_string(i));
    const ByteSpan stream = *StreamOf(out, header[i]);
    if (keep[i] >= 0) {
      const PosEntry& was = baseHeader[static_cast<std::size_t>(keep[i])];
      EXPECT_EQ(header[i].EncSize, was.EncSize);
      EXPECT_EQ(header[i].DecSize, was.DecSize);
      EXPECT_TRUE(std::ranges::equal(stream, *StreamOf(base, was))) << "kept stream";
    } else {
      EXPECT_EQ(rules::WalkStream(stream, static_cast<std::uint32_t>(members[i].Data.size())).fault, "");
    }
  }
}

std::vector<clsLS11::RebuildMember> Plan(const MemberList& members, const std::vector<std::int64_t>& keep) {
  std::vector<clsLS11::RebuildMember> plan(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) plan[i] = {keep[i], members[i].Data};
  return plan;
}

TEST(CodecRebuild, UnchangedRebuildKeepsEveryStream) {
  for (const Base& base : Bases()) {
    SCOPED_TRACE(base.reason);
    clsLS11 codec;
    const ArchiveHeader header = codec.ReadHeader(base.bytes);
    EXPECT_EQ(clsLS11::HasOrdinaryLayout(base.bytes, header), base.ordinary);
    const MemberList members = codec.DecodeLS11(base.bytes);
    const std::vector<std::int64_t> keep = codec.MatchBaseMembers(base.bytes, header, members);
    EXPECT_EQ(keep, PlainMatch(members, members));
    for (const int level : {0, 9}) {
      const ByteArray out = codec.RebuildLS11(base.bytes, header, Plan(members, keep), level);
      if (base.ordinary && keep == PlainMatch(members, members)) {
        // Members that repeat an earlier one take its stream: the same
        // bytes only where the base itself repeats the stream.
        bool sameStreams = true;
        for (std::size_t i = 0; i < members.size(); ++i)
          sameStreams &= std::ranges::equal(*StreamOf(base.bytes, header[i]),
                                            *StreamOf(base.bytes, header[static_cast<std::size_t>(keep[i])]));
        if (sameStreams) {
          EXPECT_EQ(out, base.bytes) << "the base byte for byte";
        }
      }
      ExpectGoodRebuild(base.bytes, out, members, keep);
    }
  }
}

TEST(CodecRebuild, UnchangedOrdinaryBaseIsTheBaseByteForByte) {
  // Every member kept at its own place: the base itself.
  for (const Base& base : Bases()) {
    if (!base.ordinary) continue;
    SCOPED_TRACE(base.reason);
    clsLS11 codec;
    const ArchiveHeader header = codec.ReadHeader(base.bytes);
    std::vector<clsLS11::RebuildMember> plan(header.size());
    for (std::size_t i = 0; i < plan.size(); ++i) plan[i].keep = static_cast<std::int64_t>(i);
    EXPECT_EQ(codec.RebuildLS11(base.bytes, header, plan, 0), base.bytes);
  }
}

// The rebuild in pieces (the base matched a few members at a time, the
// coded members coded a run at a time, the head written last) gives the
// matches and the bytes of the rebuild in one call, at every level.
TEST(CodecRebuild, InPiecesTheSameAsWhole) {
  const std::vector<void (*)(MemberList&)> edits = {
      [](MemberList&) {},
      [](MemberList& m) { m[1].Data.push_back(0x7E); },
      [](MemberList& m) { m.push_back(m[1]); std::swap(m[0], m[2]); },
      [](MemberList& m) {
        for (std::size_t i = 0; i < m.size(); i += 2) m[i].Data = Bytes({5, 5, 5, 5, static_cast<std::uint8_t>(i)});
      },
  };
  for (const Base& base : Bases()) {
    for (std::size_t e = 0; e < edits.size(); ++e) {
      SCOPED_TRACE(std::string(base.reason) + ", edit " + std::to_string(e));
      clsLS11 codec;
      const ArchiveHeader header = codec.ReadHeader(base.bytes);
      MemberList members = codec.DecodeLS11(base.bytes);
      edits[e](members);
      const std::vector<std::int64_t> keep = codec.MatchBaseMembers(base.bytes, header, members);
      std::vector<clsLS11::MemberKey> keys;
      for (const MemberData& m : members)
        keys.push_back({static_cast<std::int64_t>(m.Data.size()), clsLS11::MatchHash(m.Data)});
      const auto same = [&](std::size_t i, ByteSpan bytes) { return std::ranges::equal(bytes, members[i].Data); };
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        std::vector<std::int64_t> found;
        for (std::size_t i = 0; i < header.size(); i += piece)
          codec.MatchBaseRange(base.bytes, header, i, std::min(piece, header.size() - i), keys, same, found);
        EXPECT_EQ(found, keep);
        for (const int level : {0, 9}) {
          const ByteArray whole = codec.RebuildLS11(base.bytes, header, Plan(members, keep), level);
          std::vector<std::size_t> coded;
          std::vector<std::int64_t> codedSizes;
          for (std::size_t k = 0; k < members.size(); ++k)
            if (keep[k] < 0) coded.push_back(k), codedSizes.push_back(static_cast<std::int64_t>(members[k].Data.size()));
          std::vector<clsLS11::RebuildEntry> entries =
              codec.PlanRebuild(base.bytes, base.bytes.size(), header, keep, codedSizes);
          ByteArray streams;  // the coded streams back to back, run after run
          for (std::size_t j = 0; j < coded.size(); j += piece) {
            const std::vector<std::size_t> run(coded.begin() + j, coded.begin() + std::min(j + piece, coded.size()));
            std::vector<ByteSpan> bytes;
            for (const std::size_t k : run) bytes.push_back(members[k].Data);
            const ByteArray part = codec.CodeOnBase(base.bytes, bytes, run, level, entries);
            streams.insert(streams.end(), part.begin(), part.end());
          }
          std::vector<std::int64_t> offsets;
          ByteArray out = codec.RebuildHead(base.bytes, entries, offsets);
          std::size_t next = 0;
          for (std::size_t k = 0; k < members.size(); ++k) {
            const auto size = static_cast<std::size_t>(entries[k].encSize);
            ASSERT_EQ(static_cast<std::int64_t>(out.size()), offsets[k]);
            if (keep[k] >= 0) {
              const ByteSpan kept = *StreamOf(base.bytes, header[static_cast<std::size_t>(keep[k])]);
              out.insert(out.end(), kept.begin(), kept.end());
            } else {
              out.insert(out.end(), streams.begin() + static_cast<std::ptrdiff_t>(next),
                         streams.begin() + static_cast<std::ptrdiff_t>(next + size));
              next += size;
            }
          }
          EXPECT_EQ(static_cast<std::int64_t>(out.size()), offsets.back());
          EXPECT_EQ(out, whole) << "level " << level;
        }
      }
    }
  }
}

TEST(CodecRebuild, EditedMembersDecodeAndKeepTheRest) {
  struct Edit {
    const char* reason;
    void (*apply)(MemberList&);
  };
  const Edit edits[] = {
      {"one changed", [](MemberList& m) { m[1].Data.push_back(0x7E); }},
      {"two moved", [](MemberList& m) { std::swap(m[0], m[2]); }},
      {"one duplicated", [](MemberList& m) { m.push_back(m[1]); }},
      {"one added at the end", [](MemberList& m) { m.push_back({Bytes({'n', 'e', 'w', ' ', 'n', 'e', 'w', '!'})}); }},
      {"one removed", [](MemberList& m) { m.erase(m.begin() + 1); }},
      {"a large one added", [](MemberList& m) {
         ByteArray big(300000);
         for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * i) >> 7);
         m.push_back({big});
       }},
      {"all new", [](MemberList& m) {
         for (MemberData& d : m) d.Data = Bytes({5, 5, 5, 5, 6});
       }},
  };
  for (const Base& base : Bases()) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(base.reason) + ", " + edit.reason);
      clsLS11 reader;
      const MemberList was = reader.DecodeLS11(base.bytes);
      MemberList members = was;
      edit.apply(members);
      for (const int level : {0, 1, 4, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        for (const unsigned threads : {1u, 4u}) {
          clsLS11 codec;
          codec.SetThreadCount(threads);
          const ArchiveHeader header = codec.ReadHeader(base.bytes);
          const std::vector<std::int64_t> keep = codec.MatchBaseMembers(base.bytes, header, members);
          EXPECT_EQ(keep, PlainMatch(was, members));
          Progress progress;
          codec.SetProgress(&progress);
          const ByteArray out = codec.RebuildLS11(base.bytes, header, Plan(members, keep), level);
          ExpectGoodRebuild(base.bytes, out, members, keep);
          std::uint64_t coded = 0;  // the plain bytes coded, not those kept
          for (std::size_t i = 0; i < members.size(); ++i)
            if (keep[i] < 0) coded += members[i].Data.size();
          EXPECT_EQ(progress.done(), coded);
        }
      }
    }
  }
}

TEST(CodecRebuild, ByteWithoutASymbolInTheBaseDictionary) {
  // A base whose dictionary repeats a byte: the byte it lacks cannot be
  // coded, at any level; the kept members and the other bytes can.
  gen::ArchiveImage image;
  image.dict = gen::IdentityDictionary();
  image.dict[0x42] = 0x41;  // 0x42 has no symbol
  const ByteArray stream = gen::LiteralStream({0x41, 0x43});
  image.entries = {{static_cast<std::uint32_t>(stream.size()), 2, 288}};
  image.Place(288, stream);
  const ByteArray base = image.Bytes();
  for (const int level : {0, 1, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    clsLS11 codec;
    const ArchiveHeader header = codec.ReadHeader(base);
    const ByteArray fine = Bytes({0x41, 0x43, 0x41, 0x43, 0x41, 0x43});
    const ByteArray lacking = Bytes({0x41, 0x42});
    const std::vector<clsLS11::RebuildMember> good = {{0, {}}, {-1, fine}};
    ExpectGoodRebuild(base, codec.RebuildLS11(base, header, good, level), gen::Members({Bytes({0x41, 0x43}), fine}),
                      {0, -1});
    const std::vector<clsLS11::RebuildMember> bad = {{0, {}}, {-1, lacking}};
    const auto outcome = model::Observe([&] { return codec.RebuildLS11(base, header, bad, level); });
    EXPECT_EQ(outcome.status, model::Status::Failed);
    EXPECT_EQ(outcome.kind, FailureKind::Conversion);
    EXPECT_EQ(outcome.procName, "Fnc_EncodeDictVal");
    const auto none = model::Observe([&] { return codec.RebuildLS11(base, header, {}, level); });
    EXPECT_EQ(none.procName, "Fnc_GetDecodeLS11Array");
    EXPECT_EQ(none.kind, FailureKind::IndexOutOfRange);
  }
}

TEST(CodecRebuild, MatchingFailsOnABrokenBaseAsCheckMembers) {
  // Generated archives, broken and not: matching raises exactly what
  // checking raises, and on a base that decodes finds what a plain loop finds.
  gen::StreamGenerator g(99);
  int broken = 0, fine = 0;
  for (int i = 0; i < 400; ++i) {
    const ByteArray base = g.Archive();
    clsLS11 reader;
    std::optional<ArchiveHeader> read;
    try {
      read = reader.ReadHeader(base);
    } catch (const Failure&) {
      continue;  // the table itself is broken: nothing to match
    }
    const ArchiveHeader& header = *read;
    std::uint64_t decoded = 0;
    for (const PosEntry& e : header) decoded += static_cast<std::uint64_t>(e.DecSize);
    if (decoded > (std::uint64_t{64} << 20)) continue;
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE("archive " + std::to_string(i) + ", " + std::to_string(threads) + " threads");
      clsLS11 checker, matcher;
      checker.SetThreadCount(threads);
      matcher.SetThreadCount(threads);
      const auto checked = model::Observe([&] { checker.CheckMembers(base, header); });
      MemberList members;
      if (checked.status == model::Status::Ok) {
        members = checker.DecodeLS11(base);
        members.push_back({Bytes({1, 2, 3})});
      }
      const auto matched = model::Observe([&] { return matcher.MatchBaseMembers(base, header, members); });
      ASSERT_EQ(matched.status, checked.status);
      if (checked.status != model::Status::Ok) {
        ++broken;
        EXPECT_EQ(matched.kind, checked.kind);
        EXPECT_EQ(matched.procName, checked.procName);
        EXPECT_EQ(matcher.procName(), checker.procName());
        EXPECT_EQ(matcher.failedMember(), checker.failedMember());
        continue;
      }
      ++fine;
      MemberList baseMembers(members.begin(), members.end() - 1);
      EXPECT_EQ(matched.value, PlainMatch(baseMembers, members));
    }
  }
  EXPECT_GT(broken, 20);
  EXPECT_GT(fine, 20);
}

}  // namespace
}  // namespace zorvik
