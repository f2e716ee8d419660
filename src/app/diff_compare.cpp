/*
 * Settles one position by the cheapest test that can answer it: presence on each side, then
 * decoded size, then equal coded streams, and last a full decode and byte comparison. A codec
 * Failure becomes the outcome's error line instead of leaving Compare. The decode buffers are
 * shared between calls, so two threads must not use one comparer at once.
 */
#include "app/diff_compare.h"

#include <algorithm>
#include <new>

#include "app/console.h"
#include "app/messages.h"

namespace zorvik::cli {

PositionOutcome PositionComparer::Compare(std::size_t i) {
  using Change = PositionChange;
  PositionOutcome out;
  const bool inA = i < a_.size(), inB = i < b_.size();
  if (!inB) {
    out.change = Change::OnlyInA;
    Check(a_, i, out);
    return out;
  }
  if (!inA) {
    out.change = Change::OnlyInB;
    Check(b_, i, out);
    return out;
  }
  if (a_.decodedSize(i) != b_.decodedSize(i)) {
    out.change = Change::Changed;
    // Check overwrites trouble, so b is checked only once a has passed; otherwise a's error line
    // could be lost.
    if (Check(a_, i, out)) Check(b_, i, out);
    return out;
  }
  // The same stream under the same dictionary decodes to the same bytes.
  if (b_.archive() && sameDictionary_ && (*a_.header)[i].EncSize == (*b_.header)[i].EncSize) {
    const ByteSpan sa = a_.stream(i), sb = b_.stream(i);
    // An empty span can mean a stream cut off by the end of the file, so it proves nothing and the
    // member goes on to Decode.
    if (!sa.empty() && std::equal(sa.begin(), sa.end(), sb.begin(), sb.end())) {
      Check(a_, i, out);
      return out;
    }
  }
  if (!Decode(a_, i, mine_, out)) return out;
  if (b_.archive()) {
    if (!Decode(b_, i, theirs_, out)) return out;
    out.change = mine_ == theirs_ ? Change::Same : Change::Changed;
  } else {
    out.change = mine_ == (*b_.files)[i].Data ? Change::Same : Change::Changed;
  }
  mine_ = ByteArray();
  theirs_ = ByteArray();
  return out;
}

bool PositionComparer::Check(const ComparedSide& side, std::size_t i, PositionOutcome& out) {
  // Member files hold plain bytes with nothing to decode, so they pass.
  if (!side.archive()) return true;
  try {
    codec_.CheckMember(side.bytes(), *side.header, i);
    return true;
  } catch (const Failure& failure) {
    out.trouble = MemberError(side.path, side.bytes(), *side.header, i, failure).line();
  }
  return false;
}

bool PositionComparer::Decode(const ComparedSide& side, std::size_t i, ByteArray& into, PositionOutcome& out) {
  try {
    codec_.DecodeMember(side.bytes(), *side.header, i, into);
    return true;
  } catch (const Failure& failure) {
    out.trouble = MemberError(side.path, side.bytes(), *side.header, i, failure).line();
  } catch (const std::bad_alloc&) {
    out.trouble = CliError(side.path, std::string(NameOf(FailureKind::OutOfMemory)), MemberPart(i)).line();
  }
  return false;
}

}  // namespace zorvik::cli
