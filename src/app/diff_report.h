#pragma once
// What diff finds and says, apart from its files and threads: the changes
// from the members compared by position (lined up by their bytes where
// members moved or were inserted), and their rows and lines. The page
// compares its archives with these too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "app/diff_align.h"

namespace zorvik::cli {

// Member i of both sides compared at the same position.
enum class PositionChange { Same, Changed, OnlyInA, OnlyInB };

// A member's bytes as diff lines them up.
ContentKey KeyOf(ByteSpan bytes);

// The changes that turn a (sizeA members) into b (sizeB members). A run of
// changes by position is members that moved or were inserted: then every
// member's key of side 0 (a) and side 1 (b) is asked for and the members are
// lined up by them. One change, with as many members on each side, is that
// change alone.
std::vector<MemberChange> DiffChanges(const std::vector<PositionChange>& byPosition, std::size_t sizeA,
                                      std::size_t sizeB, const std::function<std::vector<ContentKey>(int)>& keys);

// One side as the report names it: member i's name and decoded size.
struct DiffSide {
  std::function<std::string(std::size_t)> name;
  std::function<std::int64_t(std::size_t)> decodedSize;
};

// The report of the changes: the rows of --json's "members" and the lines of
// the text, one a change, each ending in a newline.
struct DiffReport {
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  std::string lines;
};
DiffReport ReportChanges(const DiffSide& a, const DiffSide& b, const std::vector<MemberChange>& changes);

// --json's whole answer: the two sides as named, whether they are the same,
// whether their dictionaries differ (null when b is an index file), and the
// members' rows.
nlohmann::ordered_json DiffJson(const std::string& a, const std::string& b, std::optional<bool> dictionariesDiffer,
                                nlohmann::ordered_json members);

}  // namespace zorvik::cli
