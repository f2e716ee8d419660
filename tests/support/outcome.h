#pragma once
// What a call gave, as a value that tests compare: its result, or the kind of
// the Failure it raised and the procedure named in it. The codec, the
// reference model and the fuzz targets are all judged in this one form, so
// that "the same bytes or the same failure" is one comparison.

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "base/failure.h"

namespace zorvik::support {

// Refused: the reference model declined to answer (its cap was reached); such
// an outcome is compared with nothing.
enum class Status { Ok, Failed, Refused };

// The value of a call that returns nothing.
struct Done {
  friend bool operator==(Done, Done) = default;
};

template <class T = Done>
struct Outcome {
  Status status = Status::Ok;
  T value{};             // when Ok
  FailureKind kind{};    // when Failed
  std::string procName;  // when Failed: the procedure entered last

  bool ok() const noexcept { return status == Status::Ok; }
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class T>
Outcome<T> Ok(T value) {
  Outcome<T> outcome;
  outcome.value = std::move(value);
  return outcome;
}

inline Outcome<> FailedWith(FailureKind kind, std::string procName) {
  Outcome<> outcome;
  outcome.status = Status::Failed;
  outcome.kind = kind;
  outcome.procName = std::move(procName);
  return outcome;
}

// The status and the failure without the value: for comparing calls that give
// different kinds of value.
template <class T>
Outcome<> WithoutValue(const Outcome<T>& outcome) {
  Outcome<> out;
  out.status = outcome.status;
  out.kind = outcome.kind;
  out.procName = outcome.procName;
  return out;
}

// Runs body: its value (Done when it returns nothing), or the Failure it
// raised. Any other exception passes through.
template <class Body>
auto Observe(Body&& body) {
  using Result = std::invoke_result_t<Body&>;
  Outcome<std::conditional_t<std::is_void_v<Result>, Done, Result>> outcome;
  try {
    if constexpr (std::is_void_v<Result>) {
      body();
    } else {
      outcome.value = body();
    }
  } catch (const Failure& failure) {
    outcome.status = Status::Failed;
    outcome.kind = failure.kind();
    outcome.procName = failure.procName();
  }
  return outcome;
}

// "ok", "refused" or "failed: <kind> in <procedure>".
template <class T>
std::string Head(const Outcome<T>& outcome) {
  switch (outcome.status) {
    case Status::Failed: return "failed: " + std::string(NameOf(outcome.kind)) + " in " + outcome.procName;
    case Status::Refused: return "refused";
    case Status::Ok: break;
  }
  return "ok";
}

inline std::string Describe(const Outcome<>& outcome) { return Head(outcome); }

// Test messages show an outcome in one line; the overloads of Describe for
// other values sit beside the code that makes them.
template <class T>
void PrintTo(const Outcome<T>& outcome, std::ostream* os) {
  *os << Describe(outcome);
}

}  // namespace zorvik::support
