// zorvik-encode-members LEVEL THREADS OUT FILE...: reads each FILE whole as a
// member, encodes them at LEVEL on THREADS threads (0: one per core) and
// writes the archive to OUT. The memory script times it where the command
// line has no --level.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "codec/clsLS11.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s LEVEL THREADS OUT FILE...\n", argv[0]);
    return 2;
  }
  zorvik::MemberList members;
  for (int i = 4; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
      return 1;
    }
    members.push_back(
        zorvik::MemberData{zorvik::ByteArray(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  zorvik::clsLS11 codec;
  codec.SetThreadCount(static_cast<unsigned>(std::atoi(argv[2])));
  const zorvik::ByteArray archive = codec.EncodeLS11Level(members, std::atoi(argv[1]));
  std::ofstream out(argv[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  return out ? 0 : 1;
}
