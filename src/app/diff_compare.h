#pragma once
// diff's rule for one member at one position of two sides, for the CLI (on
// its threads, one comparer each) and the page alike: whether the member is
// the same, changed or on one side only, and the error line of a member
// that does not decode.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/diff_report.h"
#include "base/bytes.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {

// One side of a comparison: an archive (its entry table, its bytes, a
// member's stream) or the member files of an index file.
struct ComparedSide {
  std::string path;  // as the error lines name it
  // An archive's entry table; null for member files.
  const ArchiveHeader* header = nullptr;
  // The archive's every byte, asked for when a member is decoded.
  std::function<ByteSpan()> bytes;
  // Member i's coded stream; empty when it holds no byte or runs past the
  // end of the file.
  std::function<ByteSpan(std::size_t)> stream;
  const MemberList* files = nullptr;  // member files: their bytes

  bool archive() const noexcept { return header != nullptr; }
  std::size_t size() const noexcept { return header ? header->size() : files->size(); }
  std::int64_t decodedSize(std::size_t i) const {
    return header ? std::int64_t{(*header)[i].DecSize} : static_cast<std::int64_t>((*files)[i].Data.size());
  }
};

struct PositionOutcome {
  PositionChange change = PositionChange::Same;
  std::string trouble;  // the error line of the first broken member, a's first
};

// Compares a and b member by member at the same positions, on one thread:
// a member on one side only is checked; members of different sizes have
// changed, and both are checked; the same stream under the same dictionary
// (sameDictionary) decodes to the same bytes, so only a's is checked;
// otherwise both are decoded (at most one member of each side at a time)
// and their bytes compared.
class PositionComparer {
 public:
  PositionComparer(const ComparedSide& a, const ComparedSide& b, bool sameDictionary, clsLS11& codec)
      : a_(a), b_(b), sameDictionary_(sameDictionary), codec_(codec) {}

  PositionOutcome Compare(std::size_t i);

 private:
  bool Check(const ComparedSide& side, std::size_t i, PositionOutcome& out);
  bool Decode(const ComparedSide& side, std::size_t i, ByteArray& into, PositionOutcome& out);

  const ComparedSide& a_;
  const ComparedSide& b_;
  bool sameDictionary_;
  clsLS11& codec_;
  ByteArray mine_, theirs_;
};

}  // namespace zorvik::cli
