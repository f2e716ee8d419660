#pragma once
// Runs through the run entry in a temporary folder: the program folder is a
// folder of its own, the current folder is the temporary folder, and every
// message is recorded.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/modZorvik.h"
#include "common/free_space.h"
#include "common/modCommon.h"
#include "common_fixtures.h"
#include "support/stream_gen.h"

namespace zorvik::test {

// How a press of the run button ended.
enum class End { Completed, Stopped, ProgramEnded };

inline std::ostream& operator<<(std::ostream& os, End end) {
  return os << (end == End::Completed ? "Completed" : end == End::Stopped ? "Stopped" : "ProgramEnded");
}

inline const Shown kCompleted{"処理が完了しました。", 64, "完了"};
inline const Shown kNotFound{"指定されたファイルは存在しません。", 48, "入力エラー"};

inline Shown Report(const std::string& description, const std::string& procName) {
  return {"予期せぬエラーが発生しました。\r\n" + description + "\r\n" + procName + "\r\n", 16, "予期せぬエラー"};
}

class RunEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    previousFolder_ = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directory(prog());
    SetProgramFolderForTesting(prog());
    Main(nullptr);
  }
  void TearDown() override {
    SetProgramFolderForTesting("");
    fileio::SetFreeBytesLimitForTesting(std::nullopt);
    fileio::SetFilesUncountedForTesting(false);
    fs::current_path(previousFolder_);
  }

  std::string prog() const { return dir / "prog"; }

  End Run(std::int32_t mode, const std::string& text) {
    messages.shown.clear();
    GNum_ProcMode = mode;
    try {
      btnExecute_Click(text);
    } catch (const ProgramEnd&) {
      return End::ProgramEnded;
    }
    return !messages.shown.empty() && messages.shown.back() == kCompleted ? End::Completed : End::Stopped;
  }
  End Decode(const std::string& text) { return Run(kModeDecode, text); }
  End Encode(const std::string& text) { return Run(kModeEncode, text); }

  TempDir dir;
  RecordingMessages messages;

 private:
  fs::path previousFolder_;
};

// The archive our encoder makes of the members.
inline ByteArray Archive(const std::vector<ByteArray>& members) {
  MemberList list;
  for (const ByteArray& m : members) list.push_back(MemberData{m});
  return clsLS11().EncodeLS11(list);
}

inline std::vector<ByteArray> Members(std::size_t count, std::size_t size, std::uint8_t salt = 0) {
  std::vector<ByteArray> members;
  for (std::size_t i = 0; i < count; ++i) {
    ByteArray m(size);
    for (std::size_t j = 0; j < size; ++j) m[j] = static_cast<std::uint8_t>(i * 7 + j * 13 + salt);
    members.push_back(m);
  }
  return members;
}

// An archive written the way other tools write them: literals and copies
// (overlapping ones included) over a shuffled dictionary. plain holds what
// each member must decode to.
struct GeneratedArchive {
  ByteArray bytes;
  std::vector<ByteArray> plain;
};

inline GeneratedArchive GenerateArchive(std::uint64_t seed, std::size_t memberCount) {
  std::mt19937_64 rng(seed);
  auto below = [&rng](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
  ls11::Dictionary dict = gen::IdentityDictionary();
  std::shuffle(dict.begin(), dict.end(), rng);

  GeneratedArchive out;
  std::vector<gen::MemberStream> streams;
  for (std::size_t m = 0; m < memberCount; ++m) {
    ByteArray symbols;
    gen::StreamWriter bits;
    const std::size_t tokens = m == 0 ? 0 : below(200);  // member 0 is empty
    for (std::size_t t = 0; t < tokens; ++t) {
      if (symbols.empty() || below(3) != 0) {
        const auto symbol = static_cast<std::uint8_t>(below(4) == 0 ? below(256) : below(8));
        bits.Literal(symbol);
        symbols.push_back(symbol);
      } else {
        // A copy: distance 1 to everything so far, often overlapping.
        const std::uint64_t distance = 1 + below(symbols.size());
        const std::uint64_t lengthValue = below(8) == 0 ? 256 + below(300) : below(20);
        bits.Copy(distance, lengthValue);
        for (std::uint64_t i = 0; i < lengthValue + 3; ++i) symbols.push_back(symbols[symbols.size() - distance]);
      }
    }
    ByteArray plain;
    for (std::uint8_t s : symbols) plain.push_back(dict[s]);
    streams.push_back({bits.Bytes(), static_cast<std::uint32_t>(plain.size())});
    out.plain.push_back(std::move(plain));
  }
  out.bytes = gen::LayOut(dict, streams);
  return out;
}

}  // namespace zorvik::test
