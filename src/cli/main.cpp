// zorvik-cli: extract, build, list and test LS11 archives from the command
// line. Exit status: 0 success, 1 a failure of the data or of a file, 2 a
// usage error.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"

#ifndef ZORVIK_VERSION
#define ZORVIK_VERSION "unknown"
#endif

namespace zorvik::cli {

void PrintError(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "zorvik-cli: %s\n", line.c_str());
}

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void UsageError(const std::string& message) {
  PrintError(message);
  std::fputs("Run 'zorvik-cli --help' for more information.\n", stderr);
}

// -q and -v, which exclude each other.
void AddVerbosity(CLI::App& command, Verbosity& verbosity, const char* verboseHelp) {
  CLI::Option* q =
      command.add_flag_callback("-q,--quiet", [&verbosity] { verbosity = Verbosity::Quiet; }, "Print nothing but errors");
  CLI::Option* v = command.add_flag_callback("-v,--verbose", [&verbosity] { verbosity = Verbosity::Verbose; }, verboseHelp);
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

int Run(int argc, char** argv) {
  CLI::App app{"Extract, rebuild, list and test LS11 archives (.nb6, .n6p).", "zorvik-cli"};
  app.set_version_flag("--version", std::string("zorvik-cli ") + ZORVIK_VERSION);
  app.require_subcommand(1);

  ExtractOptions extract;
  CLI::App* extractCmd = app.add_subcommand(
      "extract", "Write every member of ARCHIVE to its own file, with the index file that lists them");
  extractCmd->add_option("ARCHIVE", extract.archive, "The archive to extract")->required();
  extractCmd->add_option("-o,--output", extract.outputDir,
                         "Folder to write into (default: the archive's path without its extension)")
      ->check(kNotEmpty);
  extractCmd->add_flag("-f,--force", extract.force, "Replace files that exist");
  AddThreads(*extractCmd, extract.threads);
  AddVerbosity(*extractCmd, extract.verbosity, "Name each file written");

  BuildOptions build;
  CLI::App* buildCmd =
      app.add_subcommand("build", "Rebuild an archive from an index file and the member files it lists");
  buildCmd->add_option("INDEX", build.index, "The index file (.ls11)")->required();
  buildCmd->add_option("-o,--output", build.output,
                       "Archive to write, '-' for standard output (default: line 1 of INDEX, in the current folder)")
      ->check(kNotEmpty);
  buildCmd->add_flag("-f,--force", build.force, "Replace an archive that exists");
  buildCmd
      ->add_option("-l,--level", build.level,
                   "0 (default): literals only, the window's archive byte for byte; 1 to 9: copies too, "
                   "from fastest (1) to smallest (9)")
      ->check(CLI::Range(0, 9));
  AddThreads(*buildCmd, build.threads);
  AddVerbosity(*buildCmd, build.verbosity, "Name the archive written");

  ListOptions list;
  CLI::App* listCmd = app.add_subcommand("list", "Print the entry table of ARCHIVE");
  listCmd->add_option("ARCHIVE", list.archive, "The archive to list")->required();
  listCmd->add_flag("--json", list.json, "Print one JSON object instead of a table");

  TestOptions test;
  CLI::App* testCmd = app.add_subcommand("test", "Decode every member of each ARCHIVE and write nothing");
  testCmd->add_option("ARCHIVE", test.archives, "The archives to test")->required();
  AddThreads(*testCmd, test.threads);
  AddVerbosity(*testCmd, test.verbosity, "Name each archive that passes");

  app.footer("Run 'zorvik-cli help COMMAND' for the options of one command.");

  std::string helpTopic;
  CLI::App* helpCmd = app.add_subcommand("help", "Print the help of COMMAND");
  helpCmd->add_option("COMMAND", helpTopic, "extract, build, list or test");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    // CLI11's message does not say which command it is about.
    const std::vector<CLI::App*> commands = app.get_subcommands();
    if (!commands.empty()) {
      UsageError(commands.back()->get_name() + ": " + e.what());
    } else if (argc > 1 && argv[1][0] != '-') {
      UsageError(std::string("'") + argv[1] + "' is not a command (extract, build, list, test, help)");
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
    for (CLI::App* command : {extractCmd, buildCmd, listCmd, testCmd}) {
      if (command->get_name() == helpTopic) {
        std::cout << command->help("zorvik-cli");
        return 0;
      }
    }
    UsageError("help: no command named '" + helpTopic + "'");
    return kExitUsage;
  }

  int status = kExitFailure;
  try {
    if (extractCmd->parsed()) {
      status = RunExtract(extract);
    } else if (buildCmd->parsed()) {
      status = RunBuild(build);
    } else if (listCmd->parsed()) {
      status = RunList(list);
    } else {
      status = RunTest(test);
    }
  } catch (const CliError& error) {
    PrintError(error.line());
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    PrintError("out of memory");
    return kExitFailure;
  }
  // What was printed must have reached standard output (a full disk, say).
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintError(std::string("standard output: ") + std::strerror(errno));
    return kExitFailure;
  }
  return status;
}

}  // namespace
}  // namespace zorvik::cli

int main(int argc, char** argv) { return zorvik::cli::Run(argc, argv); }
