// Arbitrary bytes read as an archive. Every way of reading must agree: the
// whole-archive DecodeLS11, the member-at-a-time DecodeMember, the validating
// CheckMember and CheckMembers, and the step-by-step reference model of the
// tests. Either all succeed, with the same members, or all fail with the
// same kind and the same procedure name. Nothing may crash, read out of
// bounds or hang, whatever the bytes.

#include <cstddef>
#include <cstdint>

#include "base/endian.h"
#include "codec/clsLS11.h"
#include "fuzz_support.h"
#include "support/ls11_model.h"

namespace {

using namespace zorvik;
using fuzz::Observe;
using fuzz::Check;
using fuzz::Outcome;

// Archives whose members decode to more bytes than this in all are only
// validated: holding them would measure the machine, not the codec. It is
// also the budget given to DecodeLS11.
constexpr std::int64_t kHoldBudget = std::int64_t{256} << 10;
constexpr unsigned kThreads = 3;
// The model appends symbols one at a time; streams that yield more are left
// to the other three readers.
constexpr std::size_t kModelSymbolCap = std::size_t{256} << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteSpan archive(data, size);

  // Member at a time, validating only.
  clsLS11 stepwise;
  std::int64_t declared = 0;
  bool headerRead = false;
  const Outcome<> checked = Observe([&] {
    const ArchiveHeader table = stepwise.ReadHeader(archive);
    headerRead = true;
    const std::uint32_t first = LoadBigEndian32(data + 280);
    Check(table.size() * 12 == std::size_t{first} - 276, "entry count differs from entry 0's offset");
    for (const PosEntry& e : table) {
      Check(e.EncSize >= 0 && e.DecSize >= 0 && e.Offset >= 0, "negative table field");
      declared += e.DecSize;
    }
    for (std::size_t i = 0; i < table.size(); ++i) stepwise.CheckMember(archive, table, i);
  });
  if (!checked.ok()) Check(stepwise.procName() == checked.procName, "ProcName differs from the failure's name");

  // All members checked at once, on several threads when the streams
  // declare a mebibyte or more: the first failing member in archive order
  // must win, as in the plain loop.
  clsLS11 bulk;
  bulk.SetThreadCount(kThreads);
  const Outcome<> bulkChecked = Observe([&] {
    bulk.CheckMembers(archive, bulk.ReadHeader(archive));
  });
  fuzz::SameOutcome(checked, bulkChecked, "CheckMember one by one and CheckMembers disagree");

  // The whole archive at once, with a memory budget that the archive's
  // decoded sizes may pass: then it fails before it makes any member.
  clsLS11 whole;
  whole.SetThreadCount(kThreads);
  whole.setDecodeBudget(kHoldBudget);
  MemberList members;
  const Outcome<> decoded = Observe([&] { members = whole.DecodeLS11(archive); });
  if (headerRead && declared > kHoldBudget) {
    fuzz::SameOutcome(fuzz::FailedWith(FailureKind::OutOfMemory, "Sub_SetHeaderPos"), decoded,
                      "an archive beyond the decode budget");
    return 0;
  }
  fuzz::SameOutcome(checked, decoded, "CheckMember and DecodeLS11 disagree");
  Check(whole.outData().empty(), "OutData left filled");
  if (decoded.ok()) {
    Check(whole.procName() == "Fnc_DecodeDictVal", "ProcName after a decode", whole.procName());
    Check(members.size() == whole.posList().size(), "member count");
    for (std::size_t i = 0; i < members.size(); ++i)
      Check(members[i].Data.size() == std::size_t(whole.posList()[i].DecSize), "member not sized to DecSize");
  } else {
    Check(whole.procName() == decoded.procName, "ProcName differs from the failure's name");
  }

  const support::Outcome<MemberList> expected = model::DecodeArchive(archive, kModelSymbolCap);
  if (expected.status != support::Status::Refused) {
    const Outcome<> modelled = support::WithoutValue(expected);
    fuzz::SameOutcome(modelled, decoded, "the reference model and DecodeLS11 disagree");
    if (decoded.ok()) Check(expected.value == members, "the reference model and DecodeLS11 give different members");
  }

  // Member at a time, producing bytes, on the object that validated before.
  const Outcome<> stepped = Observe([&] {
    const ArchiveHeader table = stepwise.ReadHeader(archive);
    ByteArray out;
    for (std::size_t i = 0; i < table.size(); ++i) {
      stepwise.DecodeMember(archive, table, i, out);
      if (decoded.ok()) Check(out == members[i].Data, "DecodeMember and DecodeLS11 give different bytes");
    }
  });
  fuzz::SameOutcome(decoded, stepped, "DecodeMember and DecodeLS11 disagree");

  // The same object again gives the same result.
  MemberList again;
  const Outcome<> repeated = Observe([&] { again = whole.DecodeLS11(archive); });
  fuzz::SameOutcome(decoded, repeated, "a second DecodeLS11 on one object");
  Check(again == members, "a second DecodeLS11 gives other members");
  return 0;
}
