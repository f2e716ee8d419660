// Replays saved inputs through a fuzz target without libFuzzer: every regular
// file in the folders (or the files) named on the command line, in name order,
// once each. A broken check aborts, so ctest sees the failure; a folder that
// does not exist is passed over, but replaying nothing at all is an error.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void Replay(const fs::path& file) {
  const std::optional<zorvik::ByteArray> bytes = zorvik::support::ReadBytes(file);
  if (!bytes) {
    std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
    std::exit(2);
  }
  // An empty input still gets a valid, non-null pointer, as libFuzzer gives.
  static const std::uint8_t none = 0;
  LLVMFuzzerTestOneInput(bytes->empty() ? &none : bytes->data(), bytes->size());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int a = 1; a < argc; ++a) {
    const fs::path arg(argv[a]);
    std::error_code ec;
    if (fs::is_regular_file(arg, ec)) {
      Replay(arg);
      ++replayed;
      continue;
    }
    if (!fs::is_directory(arg, ec)) continue;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(arg)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.front() != '.' && name != "README.md") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::fprintf(stderr, "replay: %s\n", file.string().c_str());
      Replay(file);
    }
    replayed += files.size();
  }
  if (replayed == 0) {
    std::fprintf(stderr, "replay: no input found\n");
    return 2;
  }
  std::printf("replay: %zu inputs, no failure\n", replayed);
  return 0;
}
