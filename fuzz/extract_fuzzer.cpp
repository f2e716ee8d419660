// Arbitrary bytes as an archive through the extraction road: the run entry in
// decode mode on <sandbox>/A.nb6. A sound archive must give the folder A with
// exactly the members the codec decodes and the index file that lists them,
// and the completion message; a broken one the unexpected-failure report
// naming the codec's procedure, and no file or folder at all. Archives whose
// members add up to more than a mebibyte are left to the decode target.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/modZorvik.h"
#include "codec/clsLS11.h"
#include "common/modCommon.h"
#include "fuzz_support.h"
#include "road_sandbox.h"

namespace {

using namespace zorvik;
using fuzz::Check;
namespace fs = std::filesystem;

constexpr std::int64_t kWriteBudget = std::int64_t{1} << 20;

struct Sandbox {
  fs::path root = fuzz::FreshFolder("zorvik-fuzz-extract-");
  fs::path archive = root / "A.nb6";
  fuzz::RecordingMessages recorder{false};  // installed by the constructor

  Sandbox() {
    SetMessageBoxService(&recorder);
    Main(nullptr);
    GNum_ProcMode = kModeDecode;
  }
  ~Sandbox() { fuzz::RemoveAll(root); }
};

std::string MemberName(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "A.%03zu", i);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox box;
  const ByteSpan bytes(data, size);

  // What the codec makes of it.
  clsLS11 codec;
  std::optional<Failure> failure;
  std::vector<ByteArray> members;
  try {
    const ArchiveHeader table = codec.ReadHeader(bytes);
    std::int64_t declared = 0;
    for (const PosEntry& e : table) declared += e.DecSize;
    if (declared > kWriteBudget || table.size() > 2000) return 0;
    for (std::size_t i = 0; i < table.size(); ++i) codec.CheckMember(bytes, table, i);
    members.resize(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) codec.DecodeMember(bytes, table, i, members[i]);
  } catch (const Failure& f) {
    failure = f;
  }

  fuzz::RemoveAll(box.root / "A");
  fuzz::WriteText(box.archive, std::string(reinterpret_cast<const char*>(data), size));
  const bool ended = fuzz::RunEntry(box.recorder, box.archive.string());

  const auto& shown = box.recorder.shown;
  Check(shown.size() == 1, "not exactly one message", std::to_string(shown.size()));
  fuzz::Listing expected = {{"A.nb6", std::to_string(size)}};
  if (failure) {
    Check(ended, "a broken archive did not end the program");
    const std::string report = "予期せぬエラーが発生しました。\r\n" + failure->description() + "\r\n" + failure->procName() + "\r\n";
    Check(shown[0].text == report && shown[0].style == 16 && shown[0].title == "予期せぬエラー",
          "not the report of the codec's failure", shown[0].text);
    Check(fuzz::List(box.root, false) == expected, "a broken archive left files");
    return 0;
  }
  Check(!ended, "a sound archive ended the program", shown[0].text);
  Check(shown[0].text == "処理が完了しました。" && shown[0].style == 64 && shown[0].title == "完了",
        "not the completion message", shown[0].text);
  expected["A"] = "/";
  Check(fuzz::List(box.root, false) == expected, "files beside the extraction folder");

  fuzz::Listing folder;
  std::string index = "A.nb6\r\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    folder[MemberName(i)] = std::string(members[i].begin(), members[i].end());
    index += MemberName(i) + "\r\n";
  }
  folder["A.ls11"] = index;
  Check(fuzz::List(box.root / "A", true) == folder, "the extraction differs from the codec's members");
  return 0;
}
