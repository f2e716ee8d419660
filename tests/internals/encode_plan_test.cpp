// The encode plan: which pieces and units the encoder's threads get for
// members of given sizes.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/engine/decode_schedule.h"
#include "codec/engine/encode_plan.h"

namespace zorvik::ls11 {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// EncodePiece; inside the unnamed namespace below it would not be found.
void PrintTo(const EncodePiece& p, std::ostream* os) {
  *os << "{member " << p.member << ", [" << p.begin << ", " << p.end << "), counts " << p.counts << "}";
}

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

struct PlanCase {
  // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  std::string name;
  std::vector<std::size_t> sizes;
  unsigned threads;
  // In the rows, counts is -1 for a member left whole and numbers the parts of a cut member from
  // 0.
  std::vector<EncodePiece> pieces;
  // Bounds into pieces: unit u holds the pieces from units[u] up to, but not including, units[u +
  // 1]. {0, 2, 3} is one unit of pieces 0 and 1, then one of piece 2.
  std::vector<std::size_t> units;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class EncodePlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(EncodePlanTable, GivesThesePiecesAndUnits) {
  const PlanCase& c = GetParam();
  const EncodePlan plan = PlanEncode(c.sizes, c.threads);
  EXPECT_EQ(plan.pieces, c.pieces);
  EXPECT_EQ(plan.units, c.units);
  // Only pieces of cut members count as parts: the row with four equal parts gives 4, a row of
  // whole members 0.
  std::size_t parts = 0;
  for (const EncodePiece& p : c.pieces) parts += p.counts >= 0 ? 1 : 0;
  EXPECT_EQ(plan.parts, parts);
}

// With several threads a unit is max(256 KiB, total / (8 * threads)) bytes,
// each piece counting 64 bytes more than its length.
constexpr std::size_t kUnit = 256 * KiB;
// What a 100 KiB piece leaves of a unit: 262144 - (102400 + 64) = 159680 bytes. A 400 KiB member
// following it is cut there, and its other 249920 bytes go to the next unit.
const std::size_t kRoomAfter100K = kUnit - (100 * KiB + 64);

INSTANTIATE_TEST_SUITE_P(
    Sizes, EncodePlanTable,
    ::testing::Values(
        PlanCase{"one_thread_small_members_share_a_unit", {100, 200}, 1, {{0, 0, 100, -1}, {1, 0, 200, -1}}, {0, 2}},
        PlanCase{"one_thread_a_full_unit_closes", {MiB, 10}, 1, {{0, 0, MiB, -1}, {1, 0, 10, -1}}, {0, 1, 2}},
        PlanCase{"one_thread_never_cuts", {3 * MiB}, 1, {{0, 0, 3 * MiB, -1}}, {0, 1}},
        PlanCase{"empty_member_is_a_piece", {0, 5}, 1, {{0, 0, 0, -1}, {1, 0, 5, -1}}, {0, 2}},
        PlanCase{"a_rest_below_the_smallest_part_stays_whole", {300 * KiB}, 2, {{0, 0, 300 * KiB, -1}}, {0, 1}},
        PlanCase{"too_little_room_starts_the_next_unit",
                 {200 * KiB, 200 * KiB},
                 2,
                 {{0, 0, 200 * KiB, -1}, {1, 0, 200 * KiB, -1}},
                 {0, 1, 2}},
        PlanCase{"a_member_fills_the_unit_and_goes_on",
                 {100 * KiB, 400 * KiB},
                 2,
                 {{0, 0, 100 * KiB, -1}, {1, 0, kRoomAfter100K, 0}, {1, kRoomAfter100K, 400 * KiB, 1}},
                 {0, 2, 3}},
        PlanCase{"a_large_member_in_equal_parts",
                 {MiB},
                 2,
                 {{0, 0, kUnit, 0}, {0, kUnit, 2 * kUnit, 1}, {0, 2 * kUnit, 3 * kUnit, 2}, {0, 3 * kUnit, MiB, 3}},
                 {0, 1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// Whatever the sizes, the pieces of each member cover its bytes once, in
// order, and the units cover the pieces once.
TEST(EncodePlan, PiecesCoverEveryMemberOnce) {
  // The fixed seed gives the same sizes on every run, so a round number in a failure message can
  // be reproduced.
  std::mt19937_64 rng(12);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::size_t> sizes(1 + rng() % 40);
    // About one member in four may reach 3 MiB and so be cut; the others stay below 40 KiB and
    // share units. A size of 0 is possible.
    for (std::size_t& n : sizes) n = rng() % 4 == 0 ? rng() % (3 * MiB) : rng() % (40 * KiB);
    const unsigned threads = 1 + static_cast<unsigned>(rng() % 16);
    const EncodePlan plan = PlanEncode(sizes, threads);
    // next[k] is the offset at which the next piece of member k must begin, so a gap or an overlap
    // fails at the piece that causes it.
    std::vector<std::size_t> next(sizes.size(), 0);
    std::size_t member = 0;
    for (const EncodePiece& p : plan.pieces) {
      ASSERT_GE(p.member, member) << round;
      member = p.member;
      ASSERT_EQ(p.begin, next[p.member]) << round;
      ASSERT_LE(p.end, sizes[p.member]) << round;
      if (p.counts >= 0) {
        ASSERT_GE(p.end - p.begin, kMinPartBytes) << round;
      }
      next[p.member] = p.end;
    }
    // Catches members whose pieces stop short of the end, and non-empty members that got no piece,
    // whose next is still 0.
    for (std::size_t k = 0; k < sizes.size(); ++k) ASSERT_EQ(next[k], sizes[k]) << round << " member " << k;
    // Must stop the test here, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(plan.units.empty());
    EXPECT_EQ(plan.units.front(), 0u);
    EXPECT_EQ(plan.units.back(), plan.pieces.size());
    // Strictly rising bounds rule out empty units; with the first at 0 and the last at the piece
    // count, each piece lies in exactly one unit.
    for (std::size_t u = 0; u + 1 < plan.units.size(); ++u) EXPECT_LT(plan.units[u], plan.units[u + 1]);
  }
}

// The groups of a decoding call cover its members once, whatever the threads.
TEST(DecodeSchedule, GroupsCoverEveryMemberOnce) {
  struct Row {
    std::size_t count;
    unsigned threads;
    std::size_t largest;
    GroupPlan plan;  // checked where one thread fixes it
  };
  // The plans list triples, pairs and singles: 8 members in groups of up to 3 make 2 * 3 + 1 * 2,
  // and 7 make 2 * 3 + 1.
  const Row rows[] = {
      {8, 1, 3, {2, 1, 0}}, {7, 1, 3, {2, 0, 1}}, {4, 1, 2, {0, 2, 0}}, {5, 1, 2, {0, 2, 1}},
      {1, 1, 3, {0, 0, 1}}, {0, 1, 3, {0, 0, 0}}, {9, 1, 1, {0, 0, 9}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PlanGroups(r.count, r.threads, r.largest), r.plan) << r.count << " members";
  }
  // With several threads only the sum is checked, not the split, and that no triples appear when
  // the largest group is a pair.
  for (std::size_t count = 0; count < 200; count += 7) {
    for (unsigned threads : {2u, 4u, 15u}) {
      for (std::size_t largest : {2u, 3u}) {
        const GroupPlan p = PlanGroups(count, threads, largest);
        EXPECT_EQ(3 * p.triples + 2 * p.pairs + p.singles, count) << count << " " << threads << " " << largest;
        if (largest == 2) {
          EXPECT_EQ(p.triples, 0u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zorvik::ls11
