#pragma once
// A reference model of LS11 decoding, written for obviousness, not speed: the
// codec's procedures one by one, one byte and one bit at a time, every symbol
// appended on its own, every index and every counter checked against its
// bounds as the procedures themselves check them. A failure carries the name
// of the procedure entered last, as the codec's reports do.
//
// The tests run the fast codec against it. To keep them fast the model refuses
// (Status::Refused) a stream whose symbols, or a member whose decoded size,
// would pass a cap; the caller then has no answer to compare with.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "codec/clsLS11.h"
#include "base/failure.h"
#include "codec/engine/stream_decoder.h"
#include "outcome.h"

namespace zorvik::model {

inline constexpr std::size_t kDefaultSymbolCap = std::size_t{64} << 20;

// The model's answers are outcomes (support/outcome.h): a value, a failure,
// or Refused when a cap was reached.
using support::Observe;
using support::Ok;
using support::Outcome;
using support::Status;

// One member after the per-member steps of archive reading: its plain bytes,
// sized to the decoded size, and the number of symbols its stream yields.
struct MemberResult {
  ByteArray data;
  std::int64_t symbolCount = 0;
  friend bool operator==(const MemberResult&, const MemberResult&) = default;
};

// Fnc_DecodeLS11 alone: the stream's symbols.
Outcome<ByteArray> DecodeSymbols(ByteSpan stream, std::size_t symbolCap = kDefaultSymbolCap);

// Fnc_DecodeLS11, Fnc_DecodeDictVal with dict, and the sizing to decSize: what
// archive reading does with one member's stream once it is cut out.
Outcome<MemberResult> DecodeMember(ByteSpan stream, const ls11::Dictionary& dict, std::int32_t decSize,
                                   std::size_t symbolCap = kDefaultSymbolCap);

// DecodeLS11: the whole archive.
Outcome<MemberList> DecodeArchive(ByteSpan archive, std::size_t symbolCap = kDefaultSymbolCap);

// What list --stats reports of one stream (codec/stream_limits.h says what
// each count means), read one bit at a time: the tokens that start before
// decSize, up to the end of the stream or the first code that is no value.
StreamStats Stats(ByteSpan stream, std::int64_t decSize);

}  // namespace zorvik::model

namespace zorvik::support {

// One line about a model outcome, for test messages: the status, and the
// failure or the sizes and a checksum of the bytes.
std::string Describe(const Outcome<ByteArray>& outcome);
std::string Describe(const Outcome<model::MemberResult>& outcome);
std::string Describe(const Outcome<MemberList>& outcome);

}  // namespace zorvik::support
