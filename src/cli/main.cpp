// zorvik-cli: extract, build, list and test LS11 archives from the command
// line, and work on single members of them. Exit status: 0 success, 1 a
// failure of the data or of a file, 2 a usage error (diff: 0 the same, 1
// different, 2 trouble).

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "app/failure_line.h"
#include "common/file_io.h"
#include "app/text_escape.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "common/platform.h"
#endif

#ifndef ZORVIK_VERSION
#define ZORVIK_VERSION "unknown"
#endif

namespace zorvik::cli {

void PrintError(const std::string& line) {
  std::fflush(stdout);
  // Names in it come from anyone: shown escaped, never as raw control bytes.
  std::fprintf(stderr, "zorvik-cli: %s\n", Printable(line).c_str());
}

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTrouble = 2;  // diff: neither the same nor different

void UsageError(const std::string& message) {
  PrintError(message);
  std::fputs("Run 'zorvik-cli --help' for more information.\n", stderr);
}

// -q and -v, which exclude each other, and --progress where a command has
// progress to show.
void AddVerbosity(CLI::App& command, Verbosity& verbosity, bool* progress, const char* verboseHelp) {
  if (progress != nullptr)
    command.add_flag("--progress", *progress,
                     "Show progress even when standard error is not a terminal, from the start (not with -q)");
  CLI::Option* q =
      command.add_flag_callback("-q,--quiet", [&verbosity] { verbosity = Verbosity::Quiet; }, "Print nothing but errors");
  CLI::Option* v = command.add_flag_callback("-v,--verbose", [&verbosity] { verbosity = Verbosity::Verbose; },
                                             std::string(verboseHelp) + "; name the codec step behind a failure");
  q->excludes(v);
}

// -T, --threads on the commands that run the codec.
void AddThreads(CLI::App& command, unsigned& threads) {
  command.add_option("-T,--threads", threads, "Threads to use (default 0: one per core); the output is the same")
      ->check(CLI::Range(0u, 4096u));
}

// An empty file or folder name names nothing.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("an empty name names no file") : std::string(); },
    "", "NOT EMPTY");

// --within, --no-within, --max-distance and --max-length on build and replace.
void AddLimits(CLI::App& command, LimitOptions& limits, const char* defaultWithin) {
  CLI::Option* within =
      command
          .add_option("--within", limits.within,
                      std::string("Levels 1 to 9: no copy beyond what ORIGINAL's streams hold (its longest distance "
                                  "and copy, largest value, longest code); literals only when it has no copy") +
                          defaultWithin)
          ->check(kNotEmpty);
  command.add_flag("--no-within", limits.noWithin, "Do not keep to the limits of the base archive")->excludes(within);
  command.add_option("--max-distance", limits.maxDistance, "Levels 1 to 9: no copy from farther back than N bytes")
      ->check(CLI::Range(std::uint32_t{1}, std::uint32_t{0x7FFFFFFF}));
  command.add_option("--max-length", limits.maxLength, "Levels 1 to 9: no copy longer than N bytes (3 or more)")
      ->check(CLI::Range(std::uint32_t{3}, std::uint32_t{0x7FFFFFFF}));
}

// One row per command: its name and summary, the options it takes, and what
// it does once they are parsed. A new option of a command is a field of its
// options structure (commands.h) and a line in its ...OptionsOf function.
struct Command {
  const char* name;
  const char* summary;
  std::function<void(CLI::App&)> options;
  std::function<int()> run;
  int failure = kExitFailure;  // the status of a failure that ends it
  CLI::App* app = nullptr;     // the command's parser, once added
};

void ExtractOptionsOf(CLI::App& command, ExtractOptions& extract) {
  command.add_option("ARCHIVE", extract.archive, "The archive to extract")->required();
  command.add_option("MEMBER", extract.members,
                     "Only these members, and no index file: numbers as 'list' prints them, ranges such as 3-7, "
                     "or names such as DATA.003");
  command.add_option("-o,--output", extract.outputDir,
                     "Folder to write into (default: the archive's path without its extension)")
      ->check(kNotEmpty);
  command.add_flag("-f,--force", extract.force, "Replace files that exist");
  AddThreads(command, extract.threads);
  AddVerbosity(command, extract.verbosity, &extract.progress, "Name each file written");
}

void BuildOptionsOf(CLI::App& command, BuildOptions& build) {
  command.add_option("INDEX", build.index, "The index file (.ls11)")->required();
  command
      .add_option("--base", build.base,
                  "The original archive: its header and dictionary, and the stream of every member whose bytes "
                  "it holds, are kept; the other members are coded with its dictionary")
      ->check(kNotEmpty);
  command.add_option("-o,--output", build.output,
                     "Archive to write, '-' for standard output (default: line 1 of INDEX, in the current folder)")
      ->check(kNotEmpty);
  command.add_flag("-f,--force", build.force, "Replace an archive that exists");
  command
      .add_option("-l,--level", build.level,
                  "0 (default): literals only, the window's archive byte for byte; 1 to 9: copies too, "
                  "from fastest (1) to smallest (9)")
      ->check(CLI::Range(0, 9));
  AddThreads(command, build.threads);
  AddVerbosity(command, build.verbosity, &build.progress, "Name the archive written");
  AddLimits(command, build.limits, " (default with --base: the base's)");
}

void ListOptionsOf(CLI::App& command, ListOptions& list) {
  command.add_option("ARCHIVE", list.archive, "The archive to list")->required();
  command.add_flag("--json", list.json, "Print one JSON object instead of a table");
  command.add_flag("--stats", list.stats,
                   "Decode every member and show what its stream holds: literals, copies, the longest distance "
                   "and copy, the largest value and longest code, the share of bytes from copies, bits per byte");
  AddThreads(command, list.threads);
}

void TestOptionsOf(CLI::App& command, TestOptions& test) {
  command.add_option("ARCHIVE", test.archives, "The archives to test")->required();
  AddThreads(command, test.threads);
  AddVerbosity(command, test.verbosity, &test.progress, "Name each archive that passes");
}

void CatOptionsOf(CLI::App& command, CatOptions& cat) {
  command.add_option("ARCHIVE", cat.archive, "The archive")->required();
  command.add_option("MEMBER", cat.member, "The member: its number as 'list' prints it, or a name such as DATA.003")
      ->required();
  command.add_flag("-f,--force", cat.force, "Write to a terminal too");
  AddThreads(command, cat.threads);
}

void ReplaceOptionsOf(CLI::App& command, ReplaceOptions& replace) {
  command.add_option("ARCHIVE", replace.archive, "The archive")->required();
  command.add_option("N", replace.member, "The member: its number as 'list' prints it, or a name such as DATA.003")
      ->required();
  command.add_option("FILE", replace.file, "The member's new bytes")->required()->check(kNotEmpty);
  command.add_option("-o,--output", replace.output, "Archive to write instead of replacing ARCHIVE")->check(kNotEmpty);
  command.add_flag("-f,--force", replace.force, "With -o: replace an archive that exists");
  command.add_option("-l,--level", replace.level, "The level to code the new member at (0 to 9, default 0)")
      ->check(CLI::Range(0, 9));
  AddThreads(command, replace.threads);
  AddVerbosity(command, replace.verbosity, &replace.progress, "Name the archive written");
  AddLimits(command, replace.limits, " (default: ARCHIVE's own)");
}

void DiffOptionsOf(CLI::App& command, DiffOptions& diff) {
  command.add_option("A", diff.a, "An archive")->required();
  command.add_option("B", diff.b, "An archive, or an index file (.ls11): then the member files it lists")->required();
  command.add_flag("--json", diff.json, "Print one JSON object instead of lines");
  AddThreads(command, diff.threads);
  AddVerbosity(command, diff.verbosity, nullptr, "Name the bytes after each archive's last stream");
}

// Whether -v was given to the command (commands without it: no).
bool VerboseGiven(const CLI::App& command) {
  const CLI::Option* verbose = command.get_option_no_throw("--verbose");
  return verbose != nullptr && verbose->count() > 0;
}

// Runs the command: its exit status; a failure that ends it is one line on
// standard error and the command's failure status (1, or 2 for diff, whose
// 1 means "different"), naming the codec step that found it under -v. What
// the command printed must have reached standard output (a full disk, say).
int Execute(const Command& command) {
  int status = command.failure;
  try {
    status = command.run();
  } catch (const UsageFailure& error) {
    UsageError(std::string(command.name) + ": " + error.what());
    return kExitUsage;
  } catch (...) {
    PrintError(CurrentFailureLine(VerboseGiven(*command.app)));
    return command.failure;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintError(std::string("standard output: ") + std::strerror(errno));
    return command.failure;
  }
  return status;
}

// What a run put right in a folder before it wrote there, as one line.
void PrintRecovery(const fileio::RecoveryNotice& notice) {
  using Outcome = fileio::RecoveryNotice::Outcome;
  std::string line = notice.folder + ": ";
  if (notice.outcome != Outcome::None)
    line += std::string(notice.outcome == Outcome::Undone ? "undid" : "finished") + " the renames of a run that was cut off (" +
            std::to_string(notice.files) + " files)";
  if (notice.temporaries > 0)
    line += std::string(notice.outcome != Outcome::None ? ", and removed " : "removed ") +
            std::to_string(notice.temporaries) + (notice.temporaries == 1 ? " temporary file" : " temporary files") +
            " left by a run that was cut off";
  PrintError(line);
}

int Run(int argc, char** argv) {
  fileio::SetRecoveryReporter(PrintRecovery);
  CLI::App app{"Extract, rebuild, list, test and compare LS11 archives (.nb6, .n6p).", "zorvik-cli"};
  app.set_version_flag("--version", std::string("zorvik-cli ") + ZORVIK_VERSION);
  app.require_subcommand(1);

  ExtractOptions extract;
  BuildOptions build;
  ListOptions list;
  TestOptions test;
  CatOptions cat;
  ReplaceOptions replace;
  DiffOptions diff;
  std::vector<Command> commands = {
      {"extract", "Write every member of ARCHIVE to its own file, with the index file that lists them",
       [&](CLI::App& c) { ExtractOptionsOf(c, extract); }, [&] { return RunExtract(extract); }},
      {"build", "Rebuild an archive from an index file and the member files it lists",
       [&](CLI::App& c) { BuildOptionsOf(c, build); }, [&] { return RunBuild(build); }},
      {"list", "Print the entry table of ARCHIVE", [&](CLI::App& c) { ListOptionsOf(c, list); },
       [&] { return RunList(list); }},
      {"test", "Decode every member of each ARCHIVE and write nothing", [&](CLI::App& c) { TestOptionsOf(c, test); },
       [&] { return RunTest(test); }},
      {"cat", "Write one member of ARCHIVE to standard output", [&](CLI::App& c) { CatOptionsOf(c, cat); },
       [&] { return RunCat(cat); }},
      {"replace", "Make member N of ARCHIVE the bytes of FILE, keeping every other member's stream",
       [&](CLI::App& c) { ReplaceOptionsOf(c, replace); }, [&] { return RunReplace(replace); }},
      {"diff", "Compare two archives member by member (exit 0 the same, 1 different, 2 trouble)",
       [&](CLI::App& c) { DiffOptionsOf(c, diff); }, [&] { return RunDiff(diff); }, kExitTrouble},
  };
  for (Command& command : commands) {
    command.app = app.add_subcommand(command.name, command.summary);
    command.options(*command.app);
  }
  app.footer("Run 'zorvik-cli help COMMAND' for the options of one command.");

  // help COMMAND prints the help of one row; it is not a row itself, as it
  // names the others.
  std::string helpTopic;
  CLI::App* helpCmd = app.add_subcommand("help", "Print the help of COMMAND");
  helpCmd->add_option("COMMAND", helpTopic, "extract, build, list, test, cat, replace or diff");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    // CLI11's message does not say which command it is about.
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    if (!parsed.empty()) {
      UsageError(parsed.back()->get_name() + ": " + e.what());
    } else if (argc > 1 && argv[1][0] != '-') {
      UsageError(std::string("'") + argv[1] + "' is not a command (extract, build, list, test, cat, replace, diff, help)");
    } else {
      UsageError(e.what());
    }
    return kExitUsage;
  }

  if (helpCmd->parsed()) {
    if (helpTopic.empty()) {
      std::cout << app.help();
      return 0;
    }
    for (const Command& command : commands) {
      if (command.name == helpTopic) {
        std::cout << command.app->help("zorvik-cli");
        return 0;
      }
    }
    UsageError("help: no command named '" + helpTopic + "'");
    return kExitUsage;
  }

  for (const Command& command : commands)
    if (command.app->parsed()) return Execute(command);
  // require_subcommand(1) leaves no way here; should it ever, it is a usage
  // error, never a command run by default.
  UsageError("no command given");
  return kExitUsage;
}

}  // namespace
}  // namespace zorvik::cli

#ifdef _WIN32
// The arguments as UTF-8, from the wide command line: argv is in the ANSI
// code page and has already lost every character that it cannot hold.
int main() {
  // Standard output carries archives (build -o -): bytes as they are, no LF
  // turned into CR LF. Standard error's lines end as they do on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int argc = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (wide == nullptr) {
    std::fputs("zorvik-cli: cannot read the command line\n", stderr);
    return 1;
  }
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(zorvik::platform::Narrow(wide[i]));
  ::LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Messages are UTF-8: a console shows them as such while the program runs,
  // and gets its own code page back afterwards. Pipes and files get the bytes.
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) ||
                       ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
  const UINT previous = ::GetConsoleOutputCP();
  if (console) ::SetConsoleOutputCP(CP_UTF8);
  const int status = zorvik::cli::Run(argc, argv.data());
  if (console) ::SetConsoleOutputCP(previous);
  return status;
}
#else
int main(int argc, char** argv) { return zorvik::cli::Run(argc, argv); }
#endif
