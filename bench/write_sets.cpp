// zorvik-bench-sets DIR: writes the five level sets of the benchmarks as
// member files, DIR/NAME/00000 on, each with its index file DIR/NAME.ls11
// (line 1 NAME.nb6), so that whole commands (zorvik-cli build, gzip, zstd)
// can be timed on the same members the level rows measure.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_data.h"

int main(int argc, char** argv) {
  using namespace zorvik::bench;
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  for (const DataSet& set : {SharedLibData(8u << 20, 64u << 10, 1u << 20), TextData(4u << 20), SourceData(4u << 20),
                             GameData(2u << 20), BitmapData(4u << 20)}) {
    if (set.members.empty()) continue;
    fs::create_directories(dir / set.name);
    std::ofstream index(dir / (set.name + ".ls11"), std::ios::binary);
    index << set.name << ".nb6\r\n";
    for (std::size_t k = 0; k < set.members.size(); ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "%05zu", k);
      std::ofstream out(dir / set.name / name, std::ios::binary);
      const zorvik::ByteArray& data = set.members[k].Data;
      out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      index << set.name << '/' << name << "\r\n";
      if (!out) return 1;
    }
    std::printf("%s: %zu members, %zu bytes\n", set.name.c_str(), set.members.size(), set.plainBytes);
    if (!index) return 1;
  }
  return 0;
}
