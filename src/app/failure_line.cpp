/*
 * Rethrows the exception in flight so that its type picks the catch clause that words it as one
 * error line.
 */
#include "app/failure_line.h"

#include <exception>
#include <new>

#include "app/console.h"
#include "app/targets.h"
#include "common/modCommon.h"

namespace zorvik::cli {

std::string CurrentFailureLine(bool verbose) {
  try {
    // With no exception being handled, a bare throw calls std::terminate.
    throw;
  } catch (const CliError& error) {
    return error.line(verbose);
  } catch (const NoSpaceFailure& failure) {
    return NoSpaceError(failure).line();
  } catch (const Failure& failure) {
    return FromFailure(failure, failure.path()).line(verbose);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

}  // namespace zorvik::cli
