#pragma once
// Shared by the fuzz targets: the outcome of a codec call (success, or the
// failure's kind and procedure name) and a check that aborts loudly, so that
// libFuzzer and the replay driver both see a broken promise as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/failure.h"

namespace zorvik::fuzz {

[[noreturn]] inline void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) Broken(what, detail);
}

struct Outcome {
  bool ok = true;
  FailureKind kind = FailureKind::IndexOutOfRange;
  std::string procName;

  static Outcome Of(const Failure& failure) { return Outcome{false, failure.kind(), failure.procName()}; }
  friend bool operator==(const Outcome&, const Outcome&) = default;

  std::string Describe() const {
    if (ok) return "ok";
    return "failure kind " + std::to_string(static_cast<int>(kind)) + " in " + procName;
  }
};

// Runs body; gives ok, or the Failure it raised.
template <class Body>
Outcome Capture(Body&& body) {
  try {
    std::forward<Body>(body)();
    return Outcome{};
  } catch (const Failure& failure) {
    return Outcome::Of(failure);
  }
}

inline void SameOutcome(const Outcome& a, const Outcome& b, const char* what) {
  if (!(a == b)) Broken(what, a.Describe() + " vs " + b.Describe());
}

}  // namespace zorvik::fuzz
