// The batches in which the window and zorvik-cli decode members: at most
// 64 MiB of decoded bytes and 4096 members at once, one member at least, so
// that every loop over them moves on; checking counts the stored bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "app/archive_files.h"

namespace zorvik::files {
namespace {

constexpr std::int32_t kMiB = 1 << 20;

struct BatchCase {
  const char* name;
  std::vector<PosEntry> table;  // stored size, decoded size
  std::size_t first;
  BatchUse use;
  std::size_t expected;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

std::vector<PosEntry> Same(std::size_t count, std::int32_t stored, std::int32_t decoded) {
  return std::vector<PosEntry>(count, PosEntry{stored, decoded, 0});
}

class Batches : public testing::TestWithParam<BatchCase> {};

TEST_P(Batches, HoldWhatTheBoundAllows) {
  const BatchCase& c = GetParam();
  EXPECT_EQ(BatchFrom(c.table, c.first, c.use), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    App, Batches,
    testing::Values(
        BatchCase{"members_up_to_64_mib", {{1, 32 * kMiB, 0}, {1, 32 * kMiB, 0}, {1, 1, 0}}, 0, BatchUse::Decoding, 2},
        BatchCase{"a_member_beyond_the_bound_goes_alone", {{1, 100 * kMiB, 0}, {1, 1, 0}}, 0, BatchUse::Decoding, 1},
        BatchCase{"the_next_batch_starts_at_first", {{1, 100 * kMiB, 0}, {1, 1, 0}, {1, 1, 0}}, 1,
                  BatchUse::Decoding, 2},
        BatchCase{"at_most_4096_members", Same(5000, 0, 0), 0, BatchUse::Decoding, 4096},
        BatchCase{"the_rest_after_4096", Same(5000, 0, 0), 4096, BatchUse::Decoding, 904},
        BatchCase{"past_the_end_none", Same(3, 1, 1), 3, BatchUse::Decoding, 0},
        BatchCase{"checking_counts_stored_bytes", Same(3, 1, 64 * kMiB), 0, BatchUse::Checking, 3},
        BatchCase{"checking_bounds_stored_bytes", Same(3, 40 * kMiB, 1), 0, BatchUse::Checking, 1}),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// ---- The extraction road's decoding -----------------------------------------------

}  // namespace
}  // namespace zorvik::files

#include <filesystem>
#include <string>

#include <algorithm>
#include <iterator>

#include "app/extraction.h"
#include "codec/clsLS11.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace zorvik::roads {
namespace {

// Extracts `count` one-byte members (member i holds the byte i % 251) into a
// folder where every member file is already in place, the first edited, and
// counts the members decoded. A re-extraction decodes a batch that holds the
// whole archive once: the comparison before the question keeps it for the
// writing; larger archives decode each member twice (compare, write), never
// three times. Answered No, nothing changes.
TEST(ExtractionRoad, AReExtractionDecodesEachBatchOnceOrTwice) {
  const struct {
    std::size_t count;
    std::size_t decodedPerMember;
  } cases[] = {{3, 1}, {files::kBatchMembers + 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    support::TempDir dir;
    files::ExtractionLayout layout = files::ExtractionLayout::ForBase((dir.path() / "DATA").string(), "DATA.nb6");
    std::filesystem::create_directories(layout.folder);
    const std::vector<PosEntry> table(c.count, PosEntry{1, 1, 0});
    auto byteOf = [](std::size_t i) { return static_cast<std::uint8_t>(i % 251); };
    for (std::size_t i = 0; i < c.count; ++i)
      support::WriteText(layout.memberPath(static_cast<std::int32_t>(i)),
                         std::string(1, static_cast<char>(i == 0 ? 255 : byteOf(i))));
    std::size_t decoded = 0, checks = 0;
    auto source = [&] {
      return ArchiveMembers(
          table,
          [&](std::size_t first, std::span<ByteArray> outs) {
            for (std::size_t j = 0; j < outs.size(); ++j) outs[j] = ByteArray{byteOf(first + j)};
            decoded += outs.size();
          },
          [&] { ++checks; });
    };
    const ExtractionPlan plan{layout, AllMembers(c.count), true};
    std::size_t asked = 0;
    ExtractionHooks hooks;
    hooks.askReplaceEdited = [&](std::size_t edited) {
      asked = edited;
      return false;
    };
    ArchiveMembers refused = source();
    EXPECT_FALSE(Extract(plan, refused, hooks));
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(support::ReadText(layout.memberPath(0)), std::string(1, static_cast<char>(255)));
    EXPECT_FALSE(std::filesystem::exists(layout.indexPath()));

    decoded = 0;
    hooks.askReplaceEdited = [](std::size_t) { return true; };
    ArchiveMembers members = source();
    EXPECT_TRUE(Extract(plan, members, hooks));
    EXPECT_EQ(decoded, c.count * c.decodedPerMember);
    EXPECT_EQ(checks, 0u);  // the comparison decoded every member: no check besides
    EXPECT_EQ(support::ReadText(layout.memberPath(0)), std::string(1, '\0'));
  }
}

// Batches of a byte bound, from one member each to the whole archive:
// every member comes out of the codec's own decoding as it went in, the
// size included, and a batch asked again is not decoded again.
TEST(ExtractionRoad, BatchesOfAnyBoundKeepEveryMembersBytes) {
  MemberList list;
  const std::size_t sizes[] = {5000, 1, 0, 9000, 300, 4000, 4000, 12000, 7, 2500, 0, 6000};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    ByteArray data(sizes[i]);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>((k * (i + 3)) >> (i % 4));
    list.push_back(MemberData{std::move(data)});
  }
  clsLS11 codec;
  const ByteArray archive = codec.EncodeLS11Level(list, 9);
  const ArchiveHeader header = codec.ReadHeader(archive);
  for (const std::int64_t batchBytes : {std::int64_t{1}, std::int64_t{9000}, std::int64_t{14000}, files::kBatchBytes}) {
    SCOPED_TRACE(batchBytes);
    std::size_t decoded = 0;
    ArchiveMembers members(
        header.entries(),
        [&](std::size_t first, std::span<ByteArray> outs) {
          codec.DecodeMembers(archive, header, first, outs);
          decoded += outs.size();
        },
        nullptr, batchBytes);
    for (std::size_t i = 0; i < list.size();) {
      const std::size_t n = members.Load(i, list.size() - 1);
      ASSERT_GE(n, 1u);
      EXPECT_EQ(members.Load(i, list.size() - 1), n);
      for (std::size_t k = i; k < i + n; ++k) {
        const ByteSpan got = members.Member(k);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), list[k].Data.begin(), list[k].Data.end())) << "member " << k;
      }
      i += n;
    }
    EXPECT_EQ(decoded, list.size());
  }
}

}  // namespace
}  // namespace zorvik::roads
