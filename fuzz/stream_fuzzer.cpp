// One member's coded stream, decoded on its own: the decoder (by its own
// choice of loop and by each loop in turn),
// the validating CheckStream and the step-by-step reference model must give
// the same symbol count and bytes, or the same failure. The input is the
// decoded size (two bytes, big-endian), a dictionary selector (one byte) and
// the stream. The output buffer holds exactly the decoded size, so that any
// write past it is caught.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>

#include "codec/engine/stream_decoder.h"
#include "fuzz_support.h"
#include "support/ls11_model.h"

namespace {

using namespace zorvik;
using fuzz::Observe;
using fuzz::Check;
using fuzz::Outcome;

constexpr std::size_t kModelSymbolCap = std::size_t{1} << 16;

// Selector 0: identity; odd: a permutation (s * selector + 1); even: a
// dictionary that holds bytes twice (s * selector + 1, then the low bits).
ls11::Dictionary MakeDictionary(std::uint8_t selector) {
  ls11::Dictionary dict;
  std::iota(dict.begin(), dict.end(), std::uint8_t{0});
  if (selector != 0)
    for (unsigned s = 0; s < 256; ++s) dict[s] = static_cast<std::uint8_t>(s * selector + 1);
  return dict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto decSize = static_cast<std::int32_t>((data[0] << 8) | data[1]);
  const ls11::Dictionary dict = MakeDictionary(data[2]);
  const ByteSpan stream(data + 3, size - 3);

  const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[static_cast<std::size_t>(decSize)]);
  std::int32_t decodedCount = -1;
  const Outcome<> decoded = Observe([&] { decodedCount = ls11::DecodeStream(stream, dict, decSize, out.get()); });
  std::int32_t checkedCount = -1;
  const Outcome<> checked = Observe([&] { checkedCount = ls11::CheckStream(stream, decSize); });
  fuzz::SameOutcome(decoded, checked, "DecodeStream and CheckStream disagree");
  if (decoded.ok()) Check(decodedCount == checkedCount, "DecodeStream and CheckStream count differently");
  // Each member chooses its loop; both loops, taken by force, and the
  // WebAssembly build's choice agree with the choice.
  for (const ls11::Loops loops : {ls11::Loops::Table, ls11::Loops::Token, ls11::Loops::WebAssembly}) {
    const std::unique_ptr<std::uint8_t[]> forced(new std::uint8_t[static_cast<std::size_t>(decSize)]);
    std::int32_t forcedCount = -1;
    const Outcome<> decodedBy =
        Observe([&] { forcedCount = ls11::DecodeStream(stream, dict, decSize, forced.get(), loops); });
    fuzz::SameOutcome(decoded, decodedBy, "DecodeStream with a loop forced disagrees");
    const Outcome<> checkedBy = Observe([&] { ls11::CheckStream(stream, decSize, loops); });
    fuzz::SameOutcome(checked, checkedBy, "CheckStream with a loop forced disagrees");
    if (!decoded.ok()) continue;
    Check(forcedCount == decodedCount, "a forced loop counts differently");
    Check(std::equal(forced.get(), forced.get() + decSize, out.get()), "a forced loop gives other bytes");
  }

  const support::Outcome<model::MemberResult> expected = model::DecodeMember(stream, dict, decSize, kModelSymbolCap);
  if (expected.status == support::Status::Refused) return 0;
  const Outcome<> modelled = support::WithoutValue(expected);
  fuzz::SameOutcome(modelled, decoded, "the reference model and DecodeStream disagree");
  if (!decoded.ok()) return 0;
  Check(expected.value.symbolCount == decodedCount, "the symbol count differs from the model's",
        std::to_string(expected.value.symbolCount) + " vs " + std::to_string(decodedCount));
  Check(expected.value.data == ByteArray(out.get(), out.get() + decSize), "the bytes differ from the model's");
  return 0;
}
