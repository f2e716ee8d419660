// Writes the seed corpus of the fuzz targets: archives made by our own encoder
// (and a few hand-made variants with copies and broken tables) and by the
// tests' stream generator for the decode target, generated streams for the
// stream target, member lists in the round-trip target's input form,
// index files that name the rebuild target's member files, and bases with
// edits for the base_rebuild target.
//   fuzz_make_seeds FOLDER   writes FOLDER/<target>/seed-* for every target

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "base/endian.h"
#include "codec/clsLS11.h"
#include "support/files.h"
#include "support/stream_gen.h"

namespace {

using namespace zorvik;
using gen::Bytes;
namespace fs = std::filesystem;

void Write(const fs::path& folder, const std::string& name, const ByteArray& bytes) {
  try {
    support::WriteBytes(folder / ("seed-" + name), bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.what());
    std::exit(1);
  }
}

ByteArray Random(std::mt19937& rng, std::size_t n, unsigned distinct) {
  std::uniform_int_distribution<unsigned> pick(0, distinct - 1);
  ByteArray out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(pick(rng) * (256 / distinct));
  return out;
}

// The round-trip target's input form: each member as its length (one byte
// below 128, else two with the top bit set) and its bytes.
ByteArray Serialise(const MemberList& members) {
  ByteArray out;
  for (const MemberData& m : members) {
    const std::size_t n = m.Data.size();
    if (n < 128) {
      out.push_back(static_cast<std::uint8_t>(n));
    } else {
      out.push_back(static_cast<std::uint8_t>(0x80 | (n >> 8)));
      out.push_back(static_cast<std::uint8_t>(n));
    }
    out.insert(out.end(), m.Data.begin(), m.Data.end());
  }
  return out;
}

// The stream target's input form: decoded size (two bytes), dictionary
// selector, stream.
ByteArray StreamInput(std::size_t decSize, std::uint8_t selector, const ByteArray& stream) {
  ByteArray out = {static_cast<std::uint8_t>(decSize >> 8), static_cast<std::uint8_t>(decSize), selector};
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

void PutBigEndian(ByteArray& archive, std::size_t at, std::uint32_t v) { StoreBigEndian32(archive.data() + at, v); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  const fs::path root(argv[1]);
  std::mt19937 rng(20240611);

  ByteArray all256;
  for (int b = 0; b < 256; ++b) all256.push_back(static_cast<std::uint8_t>(b));
  const struct {
    const char* name;
    MemberList members;
  } lists[] = {
      {"aab", {{Bytes({0x61, 0x61, 0x62})}}},
      {"abab", {{Bytes({0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41})}}},
      {"all-values", {{all256}}},
      {"empty-member", {{Bytes({1, 2, 3})}, {ByteArray{}}, {Bytes({3})}}},
      {"skewed", {{Random(rng, 600, 2)}, {Random(rng, 40, 64)}}},
      {"many-small", [&] {
         MemberList m;
         for (int i = 0; i < 24; ++i) m.push_back({Random(rng, 1 + i % 7, 16)});
         return m;
       }()},
      {"wide", {{Random(rng, 300, 256)}, {Random(rng, 200, 128)}, {Random(rng, 50, 4)}}},
  };

  // Members of 16 KiB and more, made by repetition: FF, r, n, n bytes.
  auto repeated = [](std::uint8_t r, const ByteArray& chunk) {
    ByteArray out = {0xFF, r, static_cast<std::uint8_t>(chunk.size())};
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
  };
  {
    ByteArray big = repeated(0x40, Random(rng, 16, 8));
    const ByteArray second = repeated(0x10, Random(rng, 40, 256));
    big.insert(big.end(), second.begin(), second.end());
    Write(root / "roundtrip", "big-members", big);
    ByteArray huge = repeated(0xFF, Random(rng, 255, 32));
    const ByteArray third = repeated(0xFF, Random(rng, 255, 3));
    huge.insert(huge.end(), third.begin(), third.end());
    Write(root / "roundtrip", "two-mebibytes", huge);
  }

  clsLS11 codec;
  for (const auto& list : lists) {
    const ByteArray archive = codec.EncodeLS11(list.members);
    Write(root / "decode", list.name, archive);
    Write(root / "roundtrip", list.name, Serialise(list.members));
  }

  // Copies: the 7-byte member as literal 0, literal 1, a copy of distance 2
  // and length 5; and a run of 1000 from a copy of distance 1.
  ByteArray copies = codec.EncodeLS11({{Bytes({0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41})}});
  copies.resize(288);
  PutBigEndian(copies, 272, 3);
  for (int v : {0x1F, 0xE0, 0x48}) copies.push_back(static_cast<std::uint8_t>(v));
  Write(root / "decode", "copy-overlap", copies);
  // 00 | 257 (distance 1) | 997 (length 1000), then padding: 1001 bytes.
  ByteArray run = copies;
  run.resize(288);
  PutBigEndian(run, 272, 5);
  PutBigEndian(run, 276, 1001);
  for (int v : {0x3F, 0x80, 0xFF, 0xDE, 0x70}) run.push_back(static_cast<std::uint8_t>(v));
  Write(root / "decode", "copy-run", run);

  // Broken tables: cut inside the table, and an entry table one entry and
  // four bytes long.
  const ByteArray good = codec.EncodeLS11({{Bytes({0x61, 0x61, 0x62})}});
  Write(root / "decode", "cut-in-table", ByteArray(good.begin(), good.begin() + 280));
  ByteArray partial = good;
  PutBigEndian(partial, 280, 292);
  partial.resize(300, 0);
  Write(root / "decode", "partial-entry", partial);

  // Generated streams with copies, overlaps, long codes, no-ops, padding and
  // cut tokens; about half valid, half with one fault.
  gen::StreamGenerator generator(7);
  const struct {
    const char* name;
    std::initializer_list<int> stream;
  } examples[] = {
      {"literal-04", {0x04}},        {"zeros", {0x00, 0x00}},  {"long-code", {0x8B, 0xC0}},
      {"spanning", {0xFE, 0x01, 0x00}}, {"abab", {0x11, 0x10}}, {"copy", {0x1F, 0xE0, 0x48}},
      {"no-symbol", {0xFF}},
  };
  for (const auto& example : examples) Write(root / "stream", example.name, StreamInput(7, 0, Bytes(example.stream)));
  for (int i = 0; i < 24; ++i) {
    const gen::GeneratedStream g = i % 2 == 0 ? generator.Valid(48) : generator.NearValid();
    const std::size_t decSize = g.known ? g.symbols.size() - generator.Below(std::min<std::size_t>(g.symbols.size(), 4) + 1)
                                        : generator.Below(200);
    Write(root / "stream", "generated-" + std::to_string(i),
          StreamInput(decSize, static_cast<std::uint8_t>(generator.Below(4) * 37), g.bytes));
  }
  for (int i = 0; i < 12; ++i) {
    std::vector<gen::MemberStream> streams;
    for (std::uint64_t m = 0, n = 1 + generator.Below(4); m < n; ++m) {
      const gen::GeneratedStream g = generator.Chance(0.8) ? generator.Valid(32) : generator.NearValid();
      streams.push_back({g.bytes, static_cast<std::uint32_t>(g.known ? g.symbols.size() : generator.Below(100))});
    }
    ls11::Dictionary dict = gen::IdentityDictionary();
    std::shuffle(dict.begin(), dict.end(), generator.rng());
    Write(root / "decode", "generated-" + std::to_string(i), gen::LayOut(dict, streams));
  }

  // Index files over the rebuild target's fixture: in/DATA.000 to DATA.002,
  // in/sub/DATA.000, in/dirlink (to sub), in/dangling, the FIFO in/pipe;
  // prog/old.nb6, the read-only prog/keep.nb6, prog/dir/, prog/link.nb6.
  const struct {
    const char* name;
    const char* text;
  } indexes[] = {
      {"three", "OUT.nb6\r\nDATA.000\r\nDATA.001\r\nDATA.002\r\n"},
      {"replace-lf", "old.nb6\nsub/DATA.000\nDATA.000"},
      {"read-only", "keep.nb6\r\nDATA.000\r\n"},
      {"folder", "dir\r\nDATA.000\r\n"},
      {"no-member", "OUT.nb6\r\n"},
      {"empty-last-line", "OUT.nb6\r\nDATA.000\r\n\r\n"},
      {"outside", "../OUT.nb6\r\nDATA.000\r\n"},
      {"missing-cr", "OUT.n6p\rDATA.003\r"},
      {"link-target", "link.nb6\r\nDATA.000\r\n"},
      {"fifo", "OUT.nb6\r\npipe\r\n"},
      {"links", "OUT.nb6\r\ndirlink/DATA.000\r\ndangling\r\n"},
  };
  for (const auto& index : indexes) {
    const std::string text = index.text;
    Write(root / "rebuild", index.name, ByteArray(text.begin(), text.end()));
  }
  const std::string longName = std::string(300, 'N') + ".nb6\r\nDATA.000\r\n";  // beyond a name's 255 bytes
  Write(root / "rebuild", "long-name", ByteArray(longName.begin(), longName.end()));

  // Bases with edits: the level, the generator's seed, the base's shape
  // (members, dictionary, layout), then the edits (see the target's source).
  const struct {
    const char* name;
    int level;
    int shape;
    std::initializer_list<int> edits;
  } rebases[] = {
      {"unchanged", 0, 5, {}},
      {"unchanged-gaps", 0, 23, {0, 0, 0}},
      {"one-byte-edited", 0, 3, {0, 1, 2, 0x20}},
      {"replaced-level-9", 9, 4, {0, 0, 2, 5, 'h', 'e', 'l', 'l', 'o'}},
      {"dropped-and-inserted", 3, 41, {3, 4, 3, 'a', 'b', 'c', 0, 3}},
      {"duplicated-and-moved", 5, 59, {5, 0, 6, 0, 5, 2}},
      {"shared-streams", 1, 59 + 6, {0, 1, 0, 0xFF, 0, 0}},
      {"repeating-dictionary", 0, 12 + 5, {1, 0, 0x01, 2, 3, 0, 0, 0xFF}},
      {"reversed-empty-member", 2, 36 + 2, {2, 0, 0, 4, 1, 0}},
  };
  for (const auto& rebase : rebases) {
    ByteArray input = {static_cast<std::uint8_t>(rebase.level)};
    for (int i = 0; i < 8; ++i) input.push_back(static_cast<std::uint8_t>(rng()));
    input.push_back(static_cast<std::uint8_t>(rebase.shape));
    for (int e : rebase.edits) input.push_back(static_cast<std::uint8_t>(e));
    Write(root / "base_rebuild", rebase.name, input);
  }
  return 0;
}
