#pragma once
// Data sets for the benchmarks: generated members with a chosen coded size
// per byte, archives full of copies, and real files of this machine.

#include <cstddef>
#include <string>
#include <vector>

#include "codec/clsLS11.h"

namespace zorvik::bench {

struct DataSet {
  std::string name;
  MemberList members;  // the plain members
  ByteArray archive;   // their archive (for copy-heavy sets, one the encoder cannot make)
  std::size_t plainBytes = 0;
};

// Members whose literal codes take about bitsPerByte bits per plain byte.
DataSet LiteralData(double bitsPerByte, std::size_t bytes, std::size_t memberCount);
// An archive whose streams are mostly copies: many repeats of earlier text.
DataSet CopyHeavyData(std::size_t bytes, std::size_t memberCount);
// Shared libraries of this machine, as members; empty when none is found.
DataSet RealData(std::size_t maxBytes);

}  // namespace zorvik::bench
