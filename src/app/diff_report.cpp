/*
 * Turns the results by position into a list of changes, and that list into JSON rows and text
 * lines. DiffChanges decides whether the positions alone explain the difference or the members
 * must be lined up by content keys; ReportChanges words such a list, and DiffJson wraps the rows
 * with the verdict. Names, sizes and keys come through callbacks, so no file is read here.
 */
#include "app/diff_report.h"

#include <string_view>
#include <utility>

#include "app/text_escape.h"

namespace zorvik::cli {
namespace {

std::string ByteCount(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Same, Changed, OnlyInB gives {Changed, 1, 1} and {OnlyInB, kNone, 2}. The side that lacks the
// member gets kNone, which must not be used as an index.
std::vector<MemberChange> ByPosition(const std::vector<PositionChange>& byPosition) {
  std::vector<MemberChange> changes;
  for (std::size_t i = 0; i < byPosition.size(); ++i) {
    switch (byPosition[i]) {
      case PositionChange::Same:
        break;
      case PositionChange::Changed:
        changes.push_back({MemberChange::Kind::Changed, i, i});
        break;
      case PositionChange::OnlyInA:
        changes.push_back({MemberChange::Kind::OnlyInA, i, MemberChange::kNone});
        break;
      case PositionChange::OnlyInB:
        changes.push_back({MemberChange::Kind::OnlyInB, MemberChange::kNone, i});
        break;
    }
  }
  return changes;
}

}  // namespace

// The length goes along because member bytes may hold zeros. std::hash promises equal results only
// within one run of the program, so keys must not be stored.
ContentKey KeyOf(ByteSpan bytes) {
  return {bytes.size(), std::hash<std::string_view>{}(
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))};
}

std::vector<MemberChange> DiffChanges(const std::vector<PositionChange>& byPosition, std::size_t sizeA,
                                      std::size_t sizeB, const std::function<std::vector<ContentKey>(int)>& keys) {
  std::vector<MemberChange> changes = ByPosition(byPosition);
  // Swapping two different members keeps the counts equal but gives two changes, and an insertion
  // makes the counts differ; both go on to AlignMembers. Otherwise the keys are never asked for.
  if (sizeA == sizeB && changes.size() < 2) return changes;
  return AlignMembers(keys(0), keys(1));
}

DiffReport ReportChanges(const DiffSide& a, const DiffSide& b, const std::vector<MemberChange>& changes) {
  using Kind = MemberChange::Kind;
  DiffReport report;
  for (const MemberChange& c : changes) {
    nlohmann::ordered_json row;
    std::string line;
    switch (c.kind) {
      case Kind::Changed:
        row = {{"index", c.a}, {"name", a.name(c.a)}, {"change", "changed"}};
        // Written only when the member also shifted: a 3 and b 5 read "3 NAME changed (now 5): 10
        // -> 12 bytes".
        if (c.b != c.a) row["index_b"] = c.b;
        row["size_a"] = a.decodedSize(c.a);
        row["size_b"] = b.decodedSize(c.b);
        line = std::to_string(c.a) + " " + a.name(c.a) + " changed" +
               (c.b != c.a ? " (now " + std::to_string(c.b) + ")" : std::string()) + ": " +
               std::to_string(a.decodedSize(c.a)) + " -> " + std::to_string(b.decodedSize(c.b)) + " bytes";
        break;
      case Kind::OnlyInA:
        row = {{"index", c.a}, {"name", a.name(c.a)}, {"change", "only in A"}, {"size_a", a.decodedSize(c.a)}};
        line = std::to_string(c.a) + " " + a.name(c.a) + " only in A: " + ByteCount(a.decodedSize(c.a));
        break;
      case Kind::OnlyInB:
        row = {{"index", c.b}, {"name", b.name(c.b)}, {"change", "only in B"}, {"size_b", b.decodedSize(c.b)}};
        line = std::to_string(c.b) + " " + b.name(c.b) + " only in B: " + ByteCount(b.decodedSize(c.b));
        break;
      case Kind::Inserted:
        row = {{"index_b", c.b}, {"name", b.name(c.b)}, {"change", "inserted"}, {"size_b", b.decodedSize(c.b)}};
        line = "inserted at " + std::to_string(c.b) + ": " + b.name(c.b) + ", " + ByteCount(b.decodedSize(c.b));
        break;
      case Kind::Moved:
        row = {{"index", c.a}, {"name", a.name(c.a)}, {"change", "moved"}, {"index_b", c.b},
               {"size_a", a.decodedSize(c.a)}};
        line = "moved " + std::to_string(c.a) + " -> " + std::to_string(c.b) + ": " + a.name(c.a) + ", " +
               ByteCount(a.decodedSize(c.a));
        break;
    }
    report.members.push_back(std::move(row));
    // Escaped before the newline is added, so the line's own ending stays. The row keeps the raw
    // name, since the JSON library escapes strings when it writes them.
    report.lines += Printable(line) + "\n";
  }
  return report;
}

nlohmann::ordered_json DiffJson(const std::string& a, const std::string& b, std::optional<bool> dictionariesDiffer,
                                nlohmann::ordered_json members) {
  // An absent value counts as no difference. members is tested here, before it is moved into root
  // below.
  const bool different = dictionariesDiffer.value_or(false) || !members.empty();
  nlohmann::ordered_json root = {{"a", a}, {"b", b}, {"same", !different}};
  root["dictionaries_differ"] = dictionariesDiffer ? nlohmann::ordered_json(*dictionariesDiffer) : nullptr;
  root["members"] = std::move(members);
  return root;
}

}  // namespace zorvik::cli
