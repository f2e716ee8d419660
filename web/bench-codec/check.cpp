// Every member of an archive checked in one CheckMembers call on one
// thread, best of seven, the same source built natively and for
// WebAssembly (run by Node's V8): the decoder's own speed in each, without
// the page, the Worker or a process start. See web/bench-codec/run.
//   check ARCHIVE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/bytes.h"
#include "base/failure.h"
#include "codec/clsLS11.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check ARCHIVE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const zorvik::ByteArray bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  zorvik::clsLS11 codec;
  codec.SetThreadCount(1);
  try {
    const zorvik::ArchiveHeader header = codec.ReadHeader(bytes);
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
      const auto start = std::chrono::steady_clock::now();
      codec.CheckMembers(bytes, header);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.4f\n", best);
  } catch (const zorvik::Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[1], failure.what());
    return 1;
  }
  return 0;
}
