#pragma once
// Runs the built zorvik-cli (or a shell line) in a folder of its own and
// collects its exit status and output; makes and reads the files around it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace zorvik::clitest {

namespace fs = std::filesystem;

using support::ReadText;
using support::TempDir;
using support::TextOf;
using support::WriteText;

struct RunResult {
  int status = -1;  // exit status; 128 + signal when killed by one
  std::string out;
  std::string err;
};

// Runs zorvik-cli with args in cwd; standard input is /dev/null. Standard
// output goes to stdoutPath when one is given (out stays empty).
RunResult RunCli(const fs::path& cwd, const std::vector<std::string>& args, const std::string& stdoutPath = {});
// Runs the program at exe (a copy of zorvik-cli, say) with args in cwd, as
// RunCli runs zorvik-cli.
RunResult RunProgram(const fs::path& cwd, const fs::path& exe, const std::vector<std::string>& args);
#ifdef __linux__
// Runs zorvik-cli with args in cwd with a pseudo-terminal as its standard
// input, output and error; out holds all it wrote there. With slowdown N
// above 1 it runs as on a machine N times slower: stopped for N - 1 parts
// of every N, so that a run that takes a tenth of a second takes a second.
RunResult RunOnTerminal(const fs::path& cwd, const std::vector<std::string>& args, int slowdown = 1);
#endif
// Runs `/bin/sh -c line` in cwd with zorvik-cli's folder first on PATH.
RunResult RunShell(const fs::path& cwd, const std::string& line);

fs::path CliPath();

// Every regular file under root, by path relative to root, with its content.
std::map<std::string, std::string> Tree(const fs::path& root);

// 9312 as "9,312", as the messages write numbers.
std::string Grouped(std::uint64_t value);

// The archive the encoder makes of these members.
std::string EncodeArchive(const std::vector<std::string>& members);

}  // namespace zorvik::clitest
