// The examples of the README's "Command line" section, run as shown: every
// "$ " line of its console blocks runs through the shell, one block after the
// other in one fresh folder, and must print exactly the lines that follow it.

#include <gtest/gtest.h>

#include <sstream>

#include "cli_harness.h"

namespace zorvik::clitest {
namespace {

struct Example {
  std::string command;
  std::string output;
};

std::vector<Example> CommandLineExamples(const std::string& readme) {
  std::vector<Example> examples;
  std::istringstream lines(readme);
  std::string line;
  bool inSection = false, inBlock = false;
  while (std::getline(lines, line)) {
    if (!inBlock && line.rfind("## ", 0) == 0) inSection = line == "## Command line";
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock && line == "```console";
      continue;
    }
    if (!inBlock) continue;
    if (line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), ""});
    } else if (!examples.empty()) {
      examples.back().output += line + "\n";
    }
  }
  return examples;
}

TEST(CliReadme, ExamplesRunAsShown) {
#ifdef _WIN32
  GTEST_SKIP() << "the examples are POSIX shell lines; the Linux build runs them";
#endif
  const std::optional<std::string> readme = ReadText(ZORVIK_README_PATH);
  ASSERT_TRUE(readme.has_value());
  const std::vector<Example> examples = CommandLineExamples(*readme);
  ASSERT_FALSE(examples.empty()) << "no console examples under \"## Command line\"";
  TempDir dir;
  for (const Example& example : examples) {
    const RunResult r = RunShell(dir.path(), "exec 2>&1\n" + example.command);
    EXPECT_EQ(r.out, example.output) << "$ " << example.command;
  }
}

}  // namespace
}  // namespace zorvik::clitest
