#pragma once
// Data sets for the benchmarks: generated members with a chosen coded size
// per byte, archives full of copies, real files of this machine, and the
// five kinds of data the encoder's levels are measured on. Every set is the
// same from one run to the next on one machine.

#include <cstddef>
#include <string>
#include <vector>

#include "codec/clsLS11.h"

namespace zorvik::bench {

// A member as the program holds one read from its file: a large one on
// huge pages, as file reads ask for them.
MemberData AsReadMember(ByteArray bytes);

struct DataSet {
  std::string name;
  MemberList members;  // the plain members
  ByteArray archive;   // their archive (for copy-heavy sets, one the encoder cannot make);
                       // empty for the level sets, which each level encodes itself
  std::size_t plainBytes = 0;
};

// Members whose literal codes take about bitsPerByte bits per plain byte.
DataSet LiteralData(double bitsPerByte, std::size_t bytes, std::size_t memberCount);
// An archive whose streams are mostly copies: many repeats of earlier text.
DataSet CopyHeavyData(std::size_t bytes, std::size_t memberCount);
// Shared libraries of this machine, as members; empty when none is found.
DataSet RealData(std::size_t maxBytes);

// The level sets: about `bytes` in members whose sizes are drawn from the
// ranges below (a set that falls short of its sources says so on stderr).
// Pieces of this machine's shared libraries, of minMember to maxMember bytes.
DataSet SharedLibData(std::size_t bytes, std::size_t minMember, std::size_t maxMember);
// Plain text of 16 to 256 KiB a member: licence texts, manual pages and the
// documentation of the installed packages; generated text where those run out.
DataSet TextData(std::size_t bytes);
// Program source of 4 to 256 KiB a member, each a whole file: this machine's
// C and C++ headers and scripts.
DataSet SourceData(std::size_t bytes);
// Game-like members of 1 to 64 KiB: tables of records with fixed-width
// little-endian fields and Shift-JIS names, and Shift-JIS message files.
DataSet GameData(std::size_t bytes);
// 8-bit indexed-colour images with runs, gradients and repeated tiles.
DataSet BitmapData(std::size_t bytes);

}  // namespace zorvik::bench
