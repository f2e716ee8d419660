#include "app/diff_align.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace zorvik::cli {
namespace {

// The most cells of the table of common lengths (4 bytes each).
constexpr std::size_t kMostCells = std::size_t{4} << 20;

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// A longest common subsequence of a[a0, a1) and b[b0, b1), as pairs of
// positions in order; by position when the table would be too large.
Pairs CommonInOrder(const std::vector<ContentKey>& a, std::size_t a0, std::size_t a1, const std::vector<ContentKey>& b,
                    std::size_t b0, std::size_t b1) {
  const std::size_t n = a1 - a0, m = b1 - b0;
  Pairs pairs;
  if (n == 0 || m == 0) return pairs;
  if ((n + 1) > kMostCells / (m + 1)) {
    for (std::size_t k = 0; k < std::min(n, m); ++k)
      if (a[a0 + k] == b[b0 + k]) pairs.emplace_back(a0 + k, b0 + k);
    return pairs;
  }
  // length[i][j]: the longest common run of a[a0 + i ..) and b[b0 + j ..).
  std::vector<std::uint32_t> length((n + 1) * (m + 1), 0);
  const auto at = [m](std::size_t i, std::size_t j) { return i * (m + 1) + j; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      length[at(i, j)] = a[a0 + i] == b[b0 + j] ? length[at(i + 1, j + 1)] + 1
                                                : std::max(length[at(i + 1, j)], length[at(i, j + 1)]);
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (a[a0 + i] == b[b0 + j]) {
      pairs.emplace_back(a0 + i, b0 + j);
      ++i, ++j;
    } else if (length[at(i + 1, j)] >= length[at(i, j + 1)]) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

}  // namespace

std::vector<MemberChange> AlignMembers(const std::vector<ContentKey>& a, const std::vector<ContentKey>& b) {
  using Kind = MemberChange::Kind;
  const std::size_t n = a.size(), m = b.size();
  std::size_t head = 0;
  while (head < n && head < m && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail]) ++tail;

  Pairs kept;
  for (std::size_t k = 0; k < head; ++k) kept.emplace_back(k, k);
  const Pairs middle = CommonInOrder(a, head, n - tail, b, head, m - tail);
  kept.insert(kept.end(), middle.begin(), middle.end());
  for (std::size_t k = tail; k-- > 0;) kept.emplace_back(n - 1 - k, m - 1 - k);

  std::vector<bool> keptA(n, false), keptB(m, false);
  for (const auto& [i, j] : kept) keptA[i] = keptB[j] = true;

  // A member of a's left over whose bytes are a left-over member of b's
  // moved there.
  std::vector<std::size_t> movedTo(n, MemberChange::kNone);
  {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> leftInB;
    for (std::size_t j = m; j-- > 0;)
      if (!keptB[j]) leftInB[{b[j].size, b[j].hash}].push_back(j);
    for (std::size_t i = 0; i < n; ++i) {
      if (keptA[i]) continue;
      auto found = leftInB.find({a[i].size, a[i].hash});
      if (found == leftInB.end() || found->second.empty()) continue;
      movedTo[i] = found->second.back();
      found->second.pop_back();
      keptA[i] = keptB[movedTo[i]] = true;
    }
  }

  // What is left between two kept members changed, or was removed or
  // inserted.
  std::vector<MemberChange> changes;
  std::size_t i = 0, j = 0;
  for (std::size_t g = 0; g <= kept.size(); ++g) {
    const bool last = g == kept.size();
    const std::size_t endA = last ? n : kept[g].first, endB = last ? m : kept[g].second;
    std::vector<std::size_t> gapA, gapB;
    for (; i < endA; ++i) {
      if (movedTo[i] != MemberChange::kNone) changes.push_back({Kind::Moved, i, movedTo[i]});
      if (!keptA[i]) gapA.push_back(i);
    }
    for (; j < endB; ++j)
      if (!keptB[j]) gapB.push_back(j);
    const std::size_t both = std::min(gapA.size(), gapB.size());
    for (std::size_t k = 0; k < both; ++k) changes.push_back({Kind::Changed, gapA[k], gapB[k]});
    for (std::size_t k = both; k < gapA.size(); ++k) changes.push_back({Kind::OnlyInA, gapA[k], MemberChange::kNone});
    for (std::size_t k = both; k < gapB.size(); ++k)
      changes.push_back({last ? Kind::OnlyInB : Kind::Inserted, MemberChange::kNone, gapB[k]});
    ++i, ++j;  // past the kept pair
  }
  return changes;
}

}  // namespace zorvik::cli
