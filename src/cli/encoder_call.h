#pragma once
// One encoder call of a command: its progress phase and its failure in the
// user's terms.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "app/console.h"
#include "codec/clsLS11.h"

namespace zorvik::cli {

struct EncoderCall {
  PhaseLabel label;                // the progress phase: {"encoding", "DATA.ls11"}
  std::uint64_t bytes = 0;         // the bytes the phase counts
  std::string file;                // what a failure names
  std::uint64_t memberBytes = 0;   // the members' bytes, for a failure's words
  int level = 0;
  std::string base = {};     // a rebuild's base archive, which a failure may name
  std::string instead = {};  // what to do instead when the base lacks a byte
  // Where each coded member's bytes end, so that the phase counts members
  // too; empty: bytes only.
  std::vector<std::uint64_t> stepEnds = {};
};

// Runs encode on codec under a progress phase, then clears the progress
// line; a failure is thrown as EncodeError's CliError.
ByteArray RunEncoder(Console& console, clsLS11& codec, const EncoderCall& call,
                     const std::function<ByteArray(clsLS11&)>& encode);

}  // namespace zorvik::cli
