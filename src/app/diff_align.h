#pragma once
// How the members of two archives line up by their bytes, for diff: members
// kept in order are matched (also where an inserted or removed member moved
// them to another position), and what is left is a member moved out of
// order, changed in place, inserted, or found in one archive only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik::cli {

// A member's decoded bytes as diff compares them: equal keys, equal bytes.
struct ContentKey {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const ContentKey&) const = default;
};

struct MemberChange {
  enum class Kind {
    Changed,   // a's member became b's, at the same place in the order
    OnlyInA,   // a's member is gone
    OnlyInB,   // b's member is new, after every member a has
    Inserted,  // b's member is new, and the members after it moved up
    Moved,     // a's member is b's, at a place out of the order
  };
  Kind kind;
  std::size_t a = kNone;  // a's member (none for OnlyInB, Inserted)
  std::size_t b = kNone;  // b's member (none for OnlyInA)
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

// The changes that turn a into b, in the order of the members: a longest
// run of members common to both, in order, is kept (found exactly where
// the part between a common start and end is up to a few thousand members
// on each side; past that, that part is compared by position).
std::vector<MemberChange> AlignMembers(const std::vector<ContentKey>& a, const std::vector<ContentKey>& b);

}  // namespace zorvik::cli
