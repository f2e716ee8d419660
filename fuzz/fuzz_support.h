#pragma once
// Shared by the fuzz targets: a check that aborts loudly, so that libFuzzer
// and the replay driver both see a broken promise as a crash, and the
// comparison of two outcomes (support/outcome.h: success, or the failure's
// kind and procedure name).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/outcome.h"

namespace zorvik::fuzz {

using support::FailedWith;
using support::Observe;
using support::Outcome;

[[noreturn]] inline void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) Broken(what, detail);
}

inline void SameOutcome(const Outcome<>& a, const Outcome<>& b, const char* what) {
  if (!(a == b)) Broken(what, Describe(a) + " vs " + Describe(b));
}

}  // namespace zorvik::fuzz
