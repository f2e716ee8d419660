/*
 * Constructs failures: the shorter constructors delegate to the one that stores kind, procedure
 * name and description, and whatever a constructor does not set keeps its in-class default.
 */
#include "base/failure.h"

#include <utility>

namespace zorvik {

Failure::Failure(FailureKind kind, std::string procName)
    : Failure(kind, std::move(procName), std::string(DescriptionOf(kind))) {}

Failure::Failure(FailureKind kind, std::string procName, std::string description)
    : kind_(kind), procName_(std::move(procName)), description_(std::move(description)) {}

Failure::Failure(FailureKind kind, std::string procName, FailureCause cause)
    : Failure(kind, std::move(procName)) {
  // Assigned in the body because a delegating constructor cannot also initialise members.
  cause_ = cause;
}

Failure::Failure(FailureKind kind, std::string procName, std::string description, std::string path,
                 std::error_code code)
    : kind_(kind),
      procName_(std::move(procName)),
      description_(std::move(description)),
      path_(std::move(path)),
      code_(code) {}

}  // namespace zorvik
