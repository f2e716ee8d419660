#pragma once
// Runs the built zorvik-cli (or a shell line) in a folder of its own and
// collects its exit status and output; makes and reads the files around it.

#include <cstdint>
#include <filesystem>
#include <functional>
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
  double cpuSeconds = 0;  // the processor time it took, user and system (not on Windows)
};

// Runs zorvik-cli with args in cwd; standard input is /dev/null. Standard
// output goes to stdoutPath when one is given (out stays empty).
RunResult RunCli(const fs::path& cwd, const std::vector<std::string>& args, const std::string& stdoutPath = {});
// Runs the program at exe (a copy of zorvik-cli, say) with args in cwd, as
// RunCli runs zorvik-cli.
RunResult RunProgram(const fs::path& cwd, const fs::path& exe, const std::vector<std::string>& args);
#ifdef __linux__
// How RunOnTerminal paces a run: held to a tenth of `cpuSeconds` (what a
// run of the same args took, RunResult::cpuSeconds) for every second of the
// clock, so that it lasts about ten seconds, under any load and in any
// build, until `enough` finds what the terminal shows so far enough; from
// then on it runs free.
struct Pace {
  double cpuSeconds = 0;
  std::function<bool(const std::string& terminal)> enough;
  unsigned short columns = 250;  // the terminal's width: wide enough that no progress line wraps
};
// Runs zorvik-cli with args in cwd with a pseudo-terminal as its standard
// input, output and error; out holds all it wrote there. With a pace, the
// program is stopped (SIGSTOP) whenever its processor time is ahead of the
// pace's, and continued (SIGCONT) when it is behind.
RunResult RunOnTerminal(const fs::path& cwd, const std::vector<std::string>& args, const Pace& pace = {});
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
