#include "cli_harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "codec/clsLS11.h"

namespace zorvik::clitest {

fs::path CliPath() { return ZORVIK_CLI_PATH; }

namespace {

RunResult Spawn(const fs::path& cwd, const std::vector<std::string>& argv, bool withCliOnPath,
                const std::string& stdoutPath = {}) {
  TempDir capture;
  const std::string outPath = stdoutPath.empty() ? (capture.path() / "out").string() : stdoutPath;
  const std::string errPath = (capture.path() / "err").string();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string path = CliPath().parent_path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(cwd.c_str()) != 0)
      ::_exit(127);
    if (withCliOnPath) ::setenv("PATH", path.c_str(), 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (stdoutPath.empty()) result.out = ReadFile(outPath).value_or("");
  result.err = ReadFile(errPath).value_or("");
  return result;
}

}  // namespace

RunResult RunCli(const fs::path& cwd, const std::vector<std::string>& args, const std::string& stdoutPath) {
  std::vector<std::string> argv{CliPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(cwd, argv, false, stdoutPath);
}

RunResult RunShell(const fs::path& cwd, const std::string& line) {
  return Spawn(cwd, {"/bin/sh", "-c", line}, true);
}

std::string Bytes(ByteSpan data) { return std::string(data.begin(), data.end()); }

void WriteFile(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).string()] = ReadFile(entry.path()).value();
  return tree;
}

std::string EncodeArchive(const std::vector<std::string>& members) {
  MemberList list;
  for (const std::string& m : members) list.push_back(MemberData{ByteArray(m.begin(), m.end())});
  clsLS11 codec;
  return Bytes(codec.EncodeLS11(list));
}

}  // namespace zorvik::clitest
