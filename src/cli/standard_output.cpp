/*
 * Keeps binary data off a terminal unless forced, and pushes bytes out until all are taken or an
 * error is thrown.
 */
#include "cli/standard_output.h"

#include <system_error>

#include "app/console.h"
#include "common/platform.h"

namespace zorvik::cli {

void RefuseTerminalOutput(bool force, const std::string& what) {
  if (platform::IsTerminal(platform::StandardStream::Output) && !force)
    throw CliError("standard output", "is a terminal; not writing " + what + " to it (use -f to force)");
}

void WriteStdout(ByteSpan data) {
  std::size_t done = 0;
  // One call may take part of the data; n says how much, and the next starts there.
  while (done < data.size()) {
    std::size_t n = 0;
    if (const std::error_code ec = platform::WriteStandardOutput(data.data() + done, data.size() - done, n))
      throw CliError("standard output", ec.message());
    done += n;
  }
}

}  // namespace zorvik::cli
