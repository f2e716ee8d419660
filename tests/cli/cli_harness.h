#pragma once
// Runs the built zorvik-cli (or a shell line) in a folder of its own and
// collects its exit status and output; makes and reads the files around it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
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
// input, output and error, `columns` wide (wide enough by default that no
// progress line wraps); out holds all it wrote there.
RunResult RunOnTerminal(const fs::path& cwd, const std::vector<std::string>& args, unsigned short columns = 250);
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

// ---- The command tables ---------------------------------------------------------

using Files = std::map<std::string, std::string>;
// A file the run must leave with this content, or (nullopt) must not leave.
using Changes = std::map<std::string, std::optional<std::string>>;

Files With(Files files, const Files& more);

// One case of a command table: the files of a folder of its own, one run of
// zorvik-cli there, and what it must give. Each table writes its rows in a
// short form of its own that converts to this.
struct CliRow {
  std::string name;  // the ctest name of the case
  Files before;
  std::vector<std::string> args;
  int status = 0;
  std::optional<std::string> out;    // the whole of standard output
  std::string outHas;                // a part of it
  std::vector<std::string> errHas;   // parts of standard error's one line
  std::string errStart;              // how standard error starts
  // errHas and errStart empty: nothing on standard error. Status 2 with
  // errStart: a usage error, with the hint to run --help.
  std::string detail;  // what -v adds, " (codec: DETAIL)"; empty: not run again with -v
  Changes changes;     // every file not named here stays as it was
};

void PrintTo(const CliRow& row, std::ostream* os);
std::string RowName(const testing::TestParamInfo<CliRow>& info);

// Runs the row and checks everything it says; without -v no codec detail
// shows.
void RunRow(const CliRow& row);

}  // namespace zorvik::clitest
