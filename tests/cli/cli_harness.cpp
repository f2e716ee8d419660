/*
 * Starts programs for the command-line tests and gathers what they leave behind: exit status,
 * output and files. RunCli, RunProgram and RunShell put an argument vector together and hand it to
 * Spawn, whose Windows and POSIX bodies send the output to files and read them once the child has
 * ended; RunOnTerminal instead reads from a pseudo-terminal while its child runs. RunRow joins the
 * pieces for one table case: it writes the files, works out which should remain, runs the program
 * and compares, a second time with -v when the row names a codec detail.
 */
#include "cli_harness.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#endif

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "codec/clsLS11.h"
#include "common/platform.h"

namespace zorvik::clitest {

fs::path CliPath() { return ZORVIK_CLI_PATH; }

namespace {

#ifdef _WIN32
// One argument as the C runtime's parser reads it back: in quotes, with the
// backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes is held back until the next character shows its meaning. Before a
    // quote, n of them become 2n + 1, the odd one escaping the quote: one becomes three. Before
    // other characters they stay as they were.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// The TRUE makes the handle inheritable, without which the child could not write through it.
HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

RunResult Spawn(const fs::path& cwd, const std::vector<std::string>& argv, bool /*withCliOnPath*/,
                const std::string& stdoutPath = {}) {
  // The capture files stay out of cwd, because tests compare Tree(cwd) with an exact set of files.
  TempDir capture;
  const fs::path outPath = stdoutPath.empty() ? capture.path() / "out" : platform::ToPath(stdoutPath);
  const fs::path errPath = capture.path() / "err";
  std::wstring line;
  // CreateProcessW gets no separate program name, so it takes the program from the first quoted
  // item. It may also write into the line, which therefore has to be a mutable buffer.
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + Quoted(*platform::Widen(a));
  const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // Under Wine on a loaded machine a process start now and then fails for
  // want of resources and succeeds a moment later: a few tries before the
  // test gives up, with the system's error code in the report.
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    // Waits 200, 400, 600 and 800 ms between the five tries, two seconds in all.
    if (attempt > 0) ::Sleep(200 * attempt);
    started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si, &pi);
    // Read at once, since later system calls may replace the last error.
    if (!started) startError = ::GetLastError();
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + argv[0] + " (error " + std::to_string(startError) + ")");
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  RunResult result;
  result.status = static_cast<int>(code);
  if (stdoutPath.empty()) result.out = ReadText(outPath).value_or("");
  result.err = ReadText(errPath).value_or("");
  return result;
}
#else
RunResult Spawn(const fs::path& cwd, const std::vector<std::string>& argv, bool withCliOnPath,
                const std::string& stdoutPath = {}) {
  TempDir capture;
  const std::string outPath = stdoutPath.empty() ? (capture.path() / "out").string() : stdoutPath;
  const std::string errPath = (capture.path() / "err").string();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // With the built program's folder first, a shell line that says zorvik-cli finds that one before
  // an installed one.
  const std::string path = CliPath().parent_path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    // Opened before the chdir below, so a relative stdoutPath counts from the test's own folder,
    // not from cwd.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed step ends the child with 127, as a shell does for a command it cannot find. _exit
    // leaves the test program's exit handlers and copied stdio buffers alone.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(cwd.c_str()) != 0)
      ::_exit(127);
    if (withCliOnPath) ::setenv("PATH", path.c_str(), 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int wstatus = 0;
  // A signal can interrupt the wait, so it is repeated until the status is in.
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult result;
  // A child killed by signal 11 gives 128 + 11 = 139.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (stdoutPath.empty()) result.out = ReadText(outPath).value_or("");
  result.err = ReadText(errPath).value_or("");
  return result;
}
#endif

}  // namespace

RunResult RunCli(const fs::path& cwd, const std::vector<std::string>& args, const std::string& stdoutPath) {
  std::vector<std::string> argv{platform::FromPath(CliPath())};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(cwd, argv, false, stdoutPath);
}

RunResult RunProgram(const fs::path& cwd, const fs::path& exe, const std::vector<std::string>& args) {
  std::vector<std::string> argv{platform::FromPath(exe)};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(cwd, argv, false);
}

#ifdef __linux__
RunResult RunOnTerminal(const fs::path& cwd, const std::vector<std::string>& args, unsigned short columns) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> argv{CliPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  int master = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  // Under AddressSanitizer the leak check at the program's end stops every
  // thread with ptrace; a program on a terminal of its own has hung there
  // (in the sanitizer, after main had returned) on a loaded machine. Its
  // leaks are checked by every other CLI test, which runs it without one.
  std::vector<std::string> environment;
  // The old ASAN_OPTIONS is left out, 13 being the length of its name with the equals sign, so
  // that the child sees one entry, the one added below.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 13) != "ASAN_OPTIONS=") environment.emplace_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The last setting of an option wins, so detect_leaks=0 goes after the caller's own options.
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                        "detect_leaks=0");
  std::vector<char*> cenv;
  for (std::string& e : environment) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  // The argument and environment arrays were built before the fork; the child has nothing left to
  // allocate.
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(cargs[0], cargs.data(), cenv.data());
    ::_exit(127);
  }
  RunResult result;
  bool open = true;
  // Reads what the program writes for about `ms` milliseconds, or until the
  // terminal closes.
  const auto read = [&](int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (open) {
      // Rounded up, so 0.4 ms left polls for 1 ms instead of returning early. The floor of 0
      // matters because poll takes a negative timeout as no limit.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      pollfd p{master, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        result.out.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        open = false;  // EIO once the program and its terminal are gone
      }
    }
  };
  int wstatus = 0;
  for (;;) {
    // Output is drained while the program runs: a terminal buffers little, and a program blocked
    // on a full one would never exit.
    read(10);
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) break;
  }
  // What was written just before the exit may still be waiting. The limit of 50 reads of 100 ms, 5
  // seconds, covers a terminal that some other process holds open.
  for (int tries = 0; open && tries < 50; ++tries) read(100);
  ::close(master);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}
#endif

RunResult RunShell(const fs::path& cwd, const std::string& line) {
  return Spawn(cwd, {"/bin/sh", "-c", line}, true);
}

std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // Folders do not appear, not even empty ones. Keys use forward slashes on each platform, so
  // tables can write mod/m0.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).generic_string()] = ReadText(entry.path()).value();
  return tree;
}

std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right: 1234567 becomes 1234,567 with at = 4, then 1,234,567 with at = 1, which
  // ends the loop.
  for (std::size_t at = digits.size(); at > 3;) digits.insert(at -= 3, 1, ',');
  return digits;
}

std::string EncodeArchive(const std::vector<std::string>& members) {
  MemberList list;
  for (const std::string& m : members) list.push_back(MemberData{ByteArray(m.begin(), m.end())});
  clsLS11 codec;
  return TextOf(codec.EncodeLS11(list));
}

Files With(Files files, const Files& more) {
  // On a path in both maps the content from more wins.
  for (const auto& [path, content] : more) files[path] = content;
  return files;
}

void PrintTo(const CliRow& row, std::ostream* os) { *os << row.name; }

std::string RowName(const testing::TestParamInfo<CliRow>& info) { return info.param.name; }

void RunRow(const CliRow& row) {
  TempDir dir;
  for (const auto& [path, content] : row.before) WriteText(dir.path() / path, content);
  Files expected = row.before;
  // Applied to a copy of the starting files, so an unplanned change to a file no row entry names
  // also fails the comparison.
  for (const auto& [path, content] : row.changes) {
    if (content) {
      expected[path] = *content;
    } else {
      expected.erase(path);
    }
  }
  const RunResult r = RunCli(dir.path(), row.args);

  EXPECT_EQ(r.status, row.status);
  if (row.out) {
    EXPECT_EQ(r.out, *row.out);
  }
  // An empty outHas is found at position 0 and so checks nothing.
  EXPECT_NE(r.out.find(row.outHas), std::string::npos) << r.out;
  if (row.errHas.empty() && row.errStart.empty()) {
    EXPECT_EQ(r.err, "");
  }
  if (!row.errHas.empty()) {
    // The first newline must be the last character, which makes the text exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    for (const std::string& part : row.errHas) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.err.substr(0, row.errStart.size()), row.errStart) << r.err;
  if (row.status == 2 && !row.errStart.empty()) {
    EXPECT_NE(r.err.find("Run 'zorvik-cli --help'"), std::string::npos) << r.err;
  }
  if (std::find(row.args.begin(), row.args.end(), "-v") == row.args.end()) {
    EXPECT_EQ(r.err.find("(codec:"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Tree(dir.path()), expected);
  if (row.detail.empty()) return;

  std::vector<std::string> verbose = row.args;
  verbose.push_back("-v");
  // Runs in the same folder, after the first run; a row with a detail must therefore give the same
  // result twice.
  const RunResult v = RunCli(dir.path(), verbose);
  EXPECT_EQ(v.status, row.status);
  // The detail goes before the final newline: "x\n" becomes "x (codec: D)\n".
  EXPECT_EQ(v.err, r.err.substr(0, r.err.size() - 1) + " (codec: " + row.detail + ")\n");
  EXPECT_EQ(Tree(dir.path()), expected);
}

}  // namespace zorvik::clitest
