// The stream coder and the byte counter from the inside: every coding plan
// writes the bytes of the plain bit-by-bit writer, also when a member is cut
// into parts; the counts of the counter's fast paths are those of a plain
// count, whatever the pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "codec/engine/stream_coder.h"
#include "support/stream_gen.h"

namespace zorvik {
namespace {

// The code table of a dictionary: byte dict[s] gets the literal code of s.
ls11::CodeTable TableFor(const ls11::Dictionary& dict) {
  ls11::CodeTable table;
  for (unsigned s = 0; s < 256; ++s) {
    gen::StreamWriter w;
    w.Literal(s);
    std::uint32_t code = 0;
    for (std::uint8_t b : w.Bytes()) code = (code << 8) | b;
    const auto bits = static_cast<std::uint32_t>(w.BitCount());
    table[dict[s]] = {code >> (8 * w.Bytes().size() - bits), bits};
  }
  return table;
}

TEST(StreamCoder, EveryPlanWritesTheStreamOfThePlainWriter) {
  std::mt19937_64 rng(11);
  ls11::Dictionary dict = gen::IdentityDictionary();
  std::shuffle(dict.begin(), dict.end(), rng);
  std::array<unsigned, 256> symbolOf{};
  for (unsigned s = 0; s < 256; ++s) symbolOf[dict[s]] = s;
  const ls11::CodeTable table = TableFor(dict);
  const ls11::StreamCoder coder(table, true);

  // Plain bytes from symbols drawn by pick(i).
  auto member = [&](std::size_t n, auto pick) {
    ByteArray out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = dict[pick(i) & 0xFF];
    return out;
  };
  struct Row {
    const char* name;
    std::function<unsigned(std::size_t)> pick;
  };
  const Row rows[] = {
      {"2-bit codes only", [](std::size_t) { return 0u; }},
      {"16-bit codes only: every checked group is too long", [](std::size_t) { return 255u; }},
      {"short codes with a 16-bit one every 13 bytes", [](std::size_t i) { return i % 13 == 12 ? 254u : unsigned(i % 2); }},
      {"every length in turn", [](std::size_t i) { return (2u << (i % 8)) - 2 + unsigned(i % 3); }},
      {"skewed at random", [&](std::size_t) { return unsigned(std::min<std::uint64_t>(255, std::geometric_distribution<int>(0.15)(rng))); }},
      {"uniform at random", [&](std::size_t) { return unsigned(rng()); }},
  };
  const std::size_t lengths[] = {0, 1, 2, 7, 63, 64, 65, 66, 88, 127, 128, 129, 1000, 4099};
  const std::vector<ls11::StreamPlan> plans = coder.Plans();
  ASSERT_FALSE(plans.empty());
  for (const Row& row : rows) {
    for (std::size_t n : lengths) {
      const ByteArray plain = member(n, row.pick);
      gen::StreamWriter w;
      // Cuts where the code bits so far are a multiple of 8: the first
      // after the start, and the last before the end.
      std::vector<std::size_t> cuts;
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && w.BitCount() % 8 == 0) cuts.push_back(i);
        w.Literal(symbolOf[plain[i]]);
      }
      if (cuts.size() > 2) cuts.erase(cuts.begin() + 1, cuts.end() - 1);
      const ByteArray expected = w.Flushed();
      ASSERT_EQ(coder.CodedSize(plain), static_cast<std::int64_t>(expected.size()));
      for (const ls11::StreamPlan& plan : plans) {
        SCOPED_TRACE(testing::Message() << row.name << ", " << n << " bytes, " << unsigned(plan.lookups)
                                        << (plan.pairs ? " pairs" : " bytes") << (plan.bmi2 ? " bmi2" : ""));
        // Guard bytes on both sides: nothing is written outside the stream.
        ByteArray out(expected.size() + 16, 0xA5);
        coder.Encode(plain, plan, out.data() + 8);
        EXPECT_EQ(ByteArray(out.begin() + 8, out.end() - 8), expected);
        EXPECT_EQ(std::count(out.begin(), out.begin() + 8, 0xA5) + std::count(out.end() - 8, out.end(), 0xA5), 16);
        // Cut in two there: the first piece's codes without a flush byte,
        // in exactly their own bytes, then the rest as a stream of its own.
        for (std::size_t cut : cuts) {
          SCOPED_TRACE(testing::Message() << "cut at " << cut);
          const std::size_t head = static_cast<std::size_t>(coder.CodedSize(ByteSpan(plain).first(cut))) - 1;
          ByteArray first(head + 16, 0xA5);
          coder.EncodeAligned(ByteSpan(plain).first(cut), plan, first.data() + 8);
          EXPECT_EQ(std::count(first.begin(), first.begin() + 8, 0xA5) + std::count(first.end() - 8, first.end(), 0xA5), 16);
          ByteArray second(expected.size() - head);
          coder.Encode(ByteSpan(plain).subspan(cut), plan, second.data());
          ByteArray joined(first.begin() + 8, first.end() - 8);
          joined.insert(joined.end(), second.begin(), second.end());
          EXPECT_EQ(joined, expected);
        }
      }
    }
  }
  // The plan chosen for counts is one of them.
  ls11::ByteCounts counts{};
  ls11::CountBytes(member(5000, rows[4].pick), counts);
  EXPECT_NE(std::find(plans.begin(), plans.end(), coder.PlanFor(counts)), plans.end());
}

TEST(ByteCounter, CountsAreThoseOfAPlainCount) {
  std::mt19937_64 rng(13);
  struct Row {
    const char* name;
    ByteArray data;
  };
  std::vector<Row> rows;
  auto runs = [&](std::size_t n, std::size_t shortest, std::size_t longest) {
    ByteArray out;
    while (out.size() < n) {
      const std::size_t length = shortest + rng() % (longest - shortest + 1);
      out.insert(out.end(), std::min(length, n - out.size()), std::uint8_t(rng()));
    }
    return out;
  };
  for (std::size_t n : {std::size_t{0}, std::size_t{15}, std::size_t{1000}, std::size_t{256} << 10, (std::size_t{256} << 10) + 15,
                        std::size_t{600} << 10}) {
    ByteArray uniform(n);
    for (std::uint8_t& b : uniform) b = std::uint8_t(rng());
    rows.push_back({"uniform", uniform});
    rows.push_back({"one value", ByteArray(n, 0xC3)});
    rows.push_back({"runs of 1 to 40", runs(n, 1, 40)});
  }
  // Runs of 16 and more starting at every offset.
  rows.push_back({"runs of 16 to 35", runs(std::size_t{300} << 10, 16, 35)});
  {
    ByteArray shifted = runs(std::size_t{300} << 10, 1, 40);
    for (std::size_t i = 0; i + 16 < shifted.size(); i += 16 + i % 17) std::fill_n(shifted.begin() + i, 16, std::uint8_t(i));
    rows.push_back({"16 equal bytes at drifting offsets", shifted});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.name << ", " << row.data.size() << " bytes");
    ls11::ByteCounts plain{};
    for (std::uint8_t b : row.data) ++plain[b];
    ls11::ByteCounts counts{};
    counts[7] = 5;  // counts are added to
    ls11::CountBytes(row.data, counts);
    counts[7] -= 5;
    EXPECT_EQ(counts, plain);
    // The same bytes in pieces of every size through one counter, twice:
    // after AddTo it starts afresh.
    ls11::ByteCounter counter;
    for (int round = 0; round < 2; ++round) {
      for (std::size_t at = 0, piece = 0; at < row.data.size(); at += piece)
        counter.Add(ByteSpan(row.data).subspan(at, piece = std::min(1 + (at * 7) % 5000, row.data.size() - at)));
      ls11::ByteCounts pieces{};
      counter.AddTo(pieces);
      EXPECT_EQ(pieces, plain);
    }
  }
}

}  // namespace
}  // namespace zorvik
