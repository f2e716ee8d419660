#pragma once
// Shared by the fuzz targets: a check that aborts loudly, so that libFuzzer
// and the replay driver both see a broken promise as a crash, and the
// comparison of two outcomes (support/outcome.h: success, or the failure's
// kind and procedure name).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "codec/clsLS11.h"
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

// Cuts a fuzz input into members: each a length (one byte below 0x80; two,
// 0x80 to 0xFE first, up to 32511) followed by that many bytes; or FF, r, n
// and n bytes repeated repeatUnit * (r + 1) times, so that runs and large
// members come from a few bytes. Repetition stops at repeatCap bytes in all.
inline MemberList SplitMembers(const std::uint8_t* data, std::size_t size, std::size_t repeatUnit,
                               std::size_t repeatCap) {
  MemberList members;
  std::size_t pos = 0;
  std::size_t repeated = 0;
  while (pos < size) {
    std::size_t length = data[pos++];
    if (length == 0xFF) {
      std::size_t times = pos < size ? repeatUnit * (std::size_t{data[pos++]} + 1) : repeatUnit;
      length = pos < size ? data[pos++] : 0;
      length = std::min(length, size - pos);
      const std::size_t room = repeated < repeatCap ? repeatCap - repeated : 0;
      if (length > 0) times = std::max<std::size_t>(1, std::min(times, room / length));
      repeated += length * times;
      ByteArray member;
      member.reserve(length * times);
      for (std::size_t t = 0; t < times; ++t) member.insert(member.end(), data + pos, data + pos + length);
      members.push_back(MemberData{std::move(member)});
      pos += length;
      continue;
    }
    if ((length & 0x80) != 0) {
      length &= 0x7F;
      if (pos < size) length = (length << 8) | data[pos++];
    }
    length = std::min(length, size - pos);
    members.push_back(MemberData{ByteArray(data + pos, data + pos + length)});
    pos += length;
  }
  return members;
}

}  // namespace zorvik::fuzz
