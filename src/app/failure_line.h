#pragma once
// The one place where a failure that ends a command (or, for test, one
// archive's check) becomes its error line.

#include <string>

namespace zorvik::cli {

// The line of the exception being handled; call it only inside a catch
// block. CliError gives its own line (with its detail under verbose), a
// Failure of the roads or the file services names the file it carries,
// NoSpaceFailure says what did not fit, std::bad_alloc is "out of memory".
// Anything else is thrown on.
std::string CurrentFailureLine(bool verbose);

}  // namespace zorvik::cli
