#pragma once
// Binary data on standard output (build -o -, cat).

#include <string>

#include "base/bytes.h"

namespace zorvik::cli {

// Refuses a terminal as standard output unless force: what goes there is
// binary data ("an archive", "a member").
void RefuseTerminalOutput(bool force, const std::string& what);
// The bytes to standard output, as they are.
void WriteStdout(ByteSpan data);

}  // namespace zorvik::cli
