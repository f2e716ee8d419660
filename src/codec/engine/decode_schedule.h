#pragma once
// The decode schedule: how the members of one decoding call are shared out
// among threads and lanes, and which member's fault the call reports.
//
// On one thread, members go in runs whose lanes, in lockstep on the core,
// take the next member of the run as each one ends. On several threads they
// go in groups decoded in lockstep (threes, pairs and single members, as
// PlanGroups shares them out); threads take the groups in order as they come
// free. Whatever the threads and groups, the outcome is
// that of decoding the members one at a time in archive order and stopping
// at the first fault: the same bytes, and the fault of the first failing
// member. Nothing here throws but std::bad_alloc (an output that cannot be
// made).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "base/bytes.h"
#include "codec/engine/stream_decoder.h"

namespace zorvik::ls11 {

// How the members of a decoding loop are shared out: the first `triples`
// groups of three, then `pairs` groups of two, then one member per task.
struct GroupPlan {
  std::size_t triples = 0, pairs = 0, singles = 0;
  std::size_t tasks() const { return triples + pairs + singles; }
  friend bool operator==(const GroupPlan&, const GroupPlan&) = default;
};

// The plan that should end soonest for `count` members of about one size on
// `threads` threads, in groups of at most `largest` (1 to 3) members.
GroupPlan PlanGroups(std::size_t count, unsigned threads, std::size_t largest);

// One member of a decoding call: its stream, cut out of the archive, and its
// decoded size; or, when its stream could not be cut out, that fault.
struct MemberStream {
  ByteSpan stream;
  std::int32_t decSize = 0;
  Fault cut;
};

struct ScheduleResult {
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t failed = kNone;  // the first failing member, or kNone
  Fault fault;                 // its fault
  std::int32_t lastCount = 0;  // the symbols of the last member, when none failed
};

// Decodes the members into outs[0 .. members.size()) (each resized to its
// decoded size) or, without outs, checks them; on up to `threads` threads.
// With a progress, adds the members' decoded bytes to it as they are done
// (see DecodeLanes).
ScheduleResult ScheduleDecode(std::span<const MemberStream> members, const DecodeTable& table, ByteArray* outs,
                              unsigned threads, Progress* progress = nullptr);

// Where a decoding hands the bytes of the members it is asked for, one at a
// time: Take(i, bytes) runs on the thread that decoded member i, once for
// each member that Wants(i) and that decodes, in no set order; the bytes
// are the schedule's own and gone once Take returns. Both may run on
// several threads at once.
class DecodeSink {
 public:
  virtual ~DecodeSink() = default;
  virtual bool Wants(std::size_t member) const = 0;
  virtual void Take(std::size_t member, ByteSpan bytes) = 0;
};

// The same decoding with the bytes handed to sink instead of kept: the
// members that no one wants are only checked, and at most one decoded
// member per thread is held at once. The result is that of the form above,
// members and faults alike.
ScheduleResult ScheduleDecode(std::span<const MemberStream> members, const DecodeTable& table, DecodeSink& sink,
                              unsigned threads, Progress* progress = nullptr);

}  // namespace zorvik::ls11
