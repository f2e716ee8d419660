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

}  // namespace
}  // namespace zorvik::files
