#pragma once
// The four commands of zorvik-cli. Each returns the exit status (0 or 1);
// a failure that ends the command is thrown as CliError.

#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"

namespace zorvik::cli {

struct ExtractOptions {
  std::string archive;
  std::optional<std::string> outputDir;  // -o DIR
  bool force = false;
  unsigned threads = 0;  // -T N; 0 is one per core
  Verbosity verbosity = Verbosity::Normal;
};

struct BuildOptions {
  std::string index;
  std::optional<std::string> output;  // -o ARCHIVE; "-" is standard output
  bool force = false;
  int level = 0;         // -l N: 0 the window's literal encoder, 1 to 9 copies as well
  unsigned threads = 0;  // -T N; 0 is one per core
  Verbosity verbosity = Verbosity::Normal;
};

struct ListOptions {
  std::string archive;
  bool json = false;
};

struct TestOptions {
  std::vector<std::string> archives;
  unsigned threads = 0;  // -T N; 0 is one per core
  Verbosity verbosity = Verbosity::Normal;
};

int RunExtract(const ExtractOptions& options);
int RunBuild(const BuildOptions& options);
int RunList(const ListOptions& options);
int RunTest(const TestOptions& options);

// Prints "zorvik-cli: LINE" on standard error.
void PrintError(const std::string& line);

}  // namespace zorvik::cli
