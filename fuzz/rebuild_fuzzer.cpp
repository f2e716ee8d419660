// Arbitrary index files through the rebuilding road, in a folder of its own:
// in/ holds the index file (the fuzz input), a few member files, a link to a
// folder, a dangling link and a FIFO; prog/ is the program folder, with a
// writable archive, a read-only one, a folder and a link in the way. The run entry in encode mode must either complete, having
// written exactly the archive of the listed members under line 1's name, or
// end the program after one message with prog/ as it was. Nothing may appear
// anywhere else, nor may a temporary file stay behind.

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/modZorvik.h"
#include "codec/clsLS11.h"
#include "common/modCommon.h"
#include "fuzz_support.h"
#include "road_sandbox.h"

namespace {

using namespace zorvik;
using fuzz::Check;
using fuzz::List;
using fuzz::Listing;
using fuzz::ReadText;
using fuzz::WriteText;
namespace fs = std::filesystem;

struct Sandbox {
  fs::path root, in, prog, index;
  Listing inFiles;
  // Folders that must not receive the archive: the current one and the
  // executable's own, with the names they held at the start.
  std::vector<std::pair<fs::path, Listing>> elsewhere;
  fuzz::RecordingMessages recorder{false};  // installed by the constructor

  Sandbox() {
    root = fuzz::FreshFolder("zorvik-fuzz-rebuild-");
    in = root / "in";
    prog = root / "prog";
    index = in / "index.ls11";
    fs::create_directories(in / "sub");
    WriteText(in / "DATA.000", "aab");
    WriteText(in / "DATA.001", "");
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    WriteText(in / "DATA.002", all);
    WriteText(in / "sub" / "DATA.000", std::string(300, 'x') + "yz");
    fs::create_directory_symlink("sub", in / "dirlink");
    fs::create_symlink("nowhere", in / "dangling");
    Check(::mkfifo((in / "pipe").c_str(), 0644) == 0, "mkfifo");
    WriteText(index, "");
    inFiles = List(in, false);
    std::error_code ec;
    for (const fs::path& folder : {fs::current_path(), fs::read_symlink("/proc/self/exe", ec).parent_path()})
      if (!folder.empty()) elsewhere.emplace_back(folder, List(folder, false));

    SetMessageBoxService(&recorder);
    SetProgramFolderForTesting(prog.string());
    Main(nullptr);
    GNum_ProcMode = kModeEncode;
  }
  ~Sandbox() { fuzz::RemoveAll(root); }

  // prog/ afresh: a writable archive, a read-only one, a folder, a link.
  void ResetProgramFolder() {
    fuzz::RemoveAll(prog);
    fs::create_directories(prog / "dir");
    fs::create_symlink("../in/DATA.000", prog / "link.nb6");
    WriteText(prog / "old.nb6", "old");
    WriteText(prog / "keep.nb6", "keep");
    WriteText(prog / "tool", std::string("\x7F" "ELF\x02\x01\x01", 7));  // a program: never replaced
    WriteText(prog / "tool.exe", "MZ\x90");
    fs::permissions(prog / "keep.nb6", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
};

// Lines as the road reads them: a UTF-8 byte order mark at the start is
// dropped; lines are ended by CR LF, LF or CR; text after the last line end
// is one more line.
std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size) {
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    data += 3;
    size -= 3;
  }
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && !HasNul(name);
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !HasNul(path) && fs::is_regular_file(path, ec);
}

// The archive the run must write, or false when the run must fail.
bool ExpectedArchive(const Sandbox& box, const std::vector<std::string>& lines, ByteArray& archive) {
  if (lines.size() < 2) return false;  // no line 1, or no member
  const std::string& name = lines[0];
  if (!IsPlainName(name)) return false;
  if (name.size() > 255) return false;  // longer than the file system allows a name
  const fs::path target = box.prog / name;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (fs::exists(st)) {
    if (!fs::is_regular_file(st)) return false;
    const std::string head = ReadText(target).value_or("").substr(0, 4);
    if (head == "\x7F" "ELF" || head.starts_with("MZ")) return false;
    if ((st.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
        fs::perms::none)
      return false;
  }
  MemberList members;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // A member line separates folders with "\\" as with "/".
    std::string line = lines[i];
    std::replace(line.begin(), line.end(), '\\', '/');
    const std::string path = box.in.string() + "/" + line;
    if (!IsRegularFile(path)) return false;
    const std::string bytes = ReadText(path).value_or("");
    members.push_back(MemberData{ByteArray(bytes.begin(), bytes.end())});
  }
  archive = clsLS11().EncodeLS11(members);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox box;
  box.ResetProgramFolder();
  WriteText(box.index, std::string(reinterpret_cast<const char*>(data), size));
  const Listing progBefore = List(box.prog, true);
  const std::vector<std::string> lines = Lines(data, size);
  ByteArray expected;
  const bool mustComplete = ExpectedArchive(box, lines, expected);

  const bool ended = fuzz::RunEntry(box.recorder, box.index.string());

  Check(List(box.root, false) == Listing{{"in", "/"}, {"prog", "/"}}, "something was written beside in/ and prog/");
  Listing inAfter = List(box.in, false);
  inAfter["index.ls11"] = box.inFiles.at("index.ls11");
  Check(inAfter == box.inFiles, "the member folder changed");
  if (!lines.empty() && IsPlainName(lines[0])) {
    for (const auto& [folder, names] : box.elsewhere) {
      std::error_code ec;
      const bool there = fs::exists(folder / lines[0], ec);
      Check(there == (names.count(lines[0]) == 1), "an archive outside the program folder", (folder / lines[0]).string());
    }
  }

  // An archive already in the program's folder is asked about first (the
  // recorder answers Yes), once the members have been read.
  std::vector<fuzz::Shown> shown = box.recorder.shown;
  const std::string line1 = lines.empty() ? std::string() : lines[0];
  const bool wasThere = IsPlainName(line1) && progBefore.count(line1) == 1;
  if (!shown.empty() && shown[0].title == "確認") {
    Check(shown[0].style == 4 + 48 && shown[0].text == line1 + "は既に存在します。上書きしますか？",
          "the question's text or style", shown[0].text);
    Check(wasThere, "a question with no archive there", line1);
    shown.erase(shown.begin());
  } else {
    Check(!(mustComplete && wasThere), "an archive replaced without a question", line1);
  }
  Check(shown.size() == 1, "not exactly one message", std::to_string(shown.size()));
  const bool completed = shown[0].text == "処理が完了しました。";
  // An input message about line 1 stops the run and leaves the window open.
  const bool stopped = shown[0].style == 48 && shown[0].title == "入力エラー" &&
                       shown[0].text.starts_with("インデックスファイルの1行目");
  Check(completed || stopped ? !ended : ended, "the program ended after a completion or input message, or went on "
                                               "after a report",
        shown[0].text);
  Check(completed == mustComplete, mustComplete ? "the run failed" : "the run completed", shown[0].text);

  Listing progAfter = List(box.prog, true);
  if (completed) {
    Check(shown[0].style == 64 && shown[0].title == "完了", "the completion message's style or title");
    const auto written = progAfter.find(lines[0]);
    Check(written != progAfter.end(), "no archive under line 1's name");
    Check(written->second == std::string(expected.begin(), expected.end()), "the archive written is not the members'");
    progAfter.erase(written);
    Listing rest = progBefore;
    rest.erase(lines[0]);
    Check(progAfter == rest, "the program folder changed beside the archive");
  } else {
    Check(shown[0].style == 16 || shown[0].style == 48, "an end without a report or an input message");
    Check(progAfter == progBefore, "a failed run changed the program folder");
  }
  return 0;
}
