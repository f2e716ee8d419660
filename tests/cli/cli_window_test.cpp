// zorvik-cli against the window's roads: on the same input both write the
// same files under the same names, byte for byte.

#include <gtest/gtest.h>

#include "app/modZorvik.h"
#include "cli_harness.h"
#include "common/modCommon.h"
#include "support/messages.h"

namespace zorvik::clitest {
namespace {

// Presses the window's run button in the given mode; the last message shown.
std::string RunWindow(std::int32_t mode, const fs::path& input, const fs::path& programFolder) {
  support::RecordingMessages messages;
  SetProgramFolderForTesting(programFolder.string());
  Main(nullptr);
  GNum_ProcMode = mode;
  try {
    btnExecute_Click(input.string());
  } catch (const ProgramEnd&) {
  }
  SetProgramFolderForTesting("");
  return messages.shown.empty() ? std::string() : messages.shown.back().text;
}

TEST(CliMatchesTheWindow, ExtractAndBuildWriteTheSameFiles) {
  // 1001 members: the last one's name takes four digits.
  for (const auto& [name, count] : {std::pair<std::string, int>{"DATA.nb6", 1001}, {"DATA.old.n6p", 3}}) {
    SCOPED_TRACE(name);
    std::vector<std::string> members;
    for (int i = 0; i < count; ++i) members.push_back(std::string(static_cast<std::size_t>(i % 40), char('a' + i % 26)));
    const std::string archive = EncodeArchive(members);
    TempDir win, cli;
    WriteText(win.path() / "in" / name, archive);
    WriteText(cli.path() / "in" / name, archive);
    fs::create_directory(win.path() / "prog");
    fs::create_directory(cli.path() / "prog");

    ASSERT_EQ(RunWindow(kModeDecode, win.path() / "in" / name, win.path() / "prog"), "処理が完了しました。");
    const RunResult extracted = RunCli(cli.path(), {"extract", "in/" + name});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(Tree(cli.path()), Tree(win.path()));

    // Rebuilt from the extracted files: the window writes into its program
    // folder, the command line where it is told.
    const std::string base = name.substr(0, name.rfind('.'));
    const fs::path index = fs::path("in") / base / (base + ".ls11");
    ASSERT_EQ(RunWindow(kModeEncode, win.path() / index, win.path() / "prog"), "処理が完了しました。");
    const RunResult built = RunCli(cli.path(), {"build", index.string(), "-o", "prog/" + name});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(ReadText(cli.path() / "prog" / name), ReadText(win.path() / "prog" / name));
    EXPECT_EQ(ReadText(cli.path() / "prog" / name), archive);
  }
}

}  // namespace
}  // namespace zorvik::clitest
