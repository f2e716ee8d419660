// The five data sets of the level benchmarks: pieces of this machine's shared
// libraries, plain text, program source, game-like small members and 8-bit
// bitmaps. Members
// are drawn with a fixed seed from sorted file lists and fixed generators,
// so that two runs on one machine measure the same bytes.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "bench_data.h"

namespace zorvik::bench {
namespace fs = std::filesystem;
namespace {

// The standard fixes mt19937_64's sequence; the draws below use only it, not
// the library's distributions, whose results differ between libraries.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  std::uint64_t Next() { return g_(); }
  // Uniform in [lo, hi].
  std::size_t Between(std::size_t lo, std::size_t hi) { return lo + static_cast<std::size_t>(g_() % (hi - lo + 1)); }
  bool Chance(unsigned percent) { return g_() % 100 < percent; }
  double Unit() { return static_cast<double>(g_() >> 11) / 9007199254740992.0; }  // [0, 1)
  // Log-uniform in [lo, hi]: as many draws from 1 to 2 KiB as from 32 to 64 KiB.
  std::size_t LogBetween(std::size_t lo, std::size_t hi) {
    const double v = static_cast<double>(lo) * std::pow(static_cast<double>(hi) / static_cast<double>(lo), Unit());
    return std::clamp(static_cast<std::size_t>(v), lo, hi);
  }
  // An index in [0, n), rank r drawn about in proportion to 1 / (r + 1).
  std::size_t Zipf(std::size_t n) {
    const auto r = static_cast<std::size_t>(std::pow(static_cast<double>(n) + 1.0, Unit())) - 1;
    return std::min(r, n - 1);
  }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Between(0, v.size() - 1)];
  }

 private:
  std::mt19937_64 g_;
};

template <class T>
void Shuffle(std::vector<T>& v, Rng& rng) {
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.Between(0, i - 1)]);
}

void PutLe(ByteArray& out, std::uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void AddMember(DataSet& set, ByteArray data) {
  set.plainBytes += data.size();
  set.members.push_back(AsReadMember(std::move(data)));
}

// The regular files of dir (not following links twice to one file) whose
// names pass keep, sorted by path.
template <class Keep>
std::vector<fs::path> SortedFiles(const fs::path& dir, Keep keep, bool recursive = false) {
  std::vector<fs::path> found;
  std::error_code ec;
  auto consider = [&](const fs::directory_entry& e) {
    if (e.is_regular_file(ec) && keep(e.path())) found.push_back(e.path());
  };
  if (recursive) {
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) consider(*it);
  } else {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) consider(*it);
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> files;
  std::set<fs::path> seen;
  for (const fs::path& p : found) {
    const fs::path real = fs::canonical(p, ec);
    if (!ec && seen.insert(real).second) files.push_back(p);
  }
  return files;
}

// Up to limit bytes of a file from offset on.
ByteArray ReadPart(const fs::path& path, std::size_t offset, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  ByteArray data(limit);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(limit));
  data.resize(in ? limit : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return data;
}

// A whole file, gunzipped when it is gzip data (zlib reads plain files as they are).
ByteArray ReadText(const fs::path& path, std::size_t limit) {
  ByteArray data;
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  std::uint8_t buffer[1 << 16];
  int got;
  while (data.size() < limit && (got = gzread(f, buffer, sizeof buffer)) > 0)
    data.insert(data.end(), buffer, buffer + got);
  gzclose(f);
  return data;
}

bool LooksLikeText(const ByteArray& data) {
  std::size_t control = 0;
  for (std::uint8_t b : data) control += (b < 9 || (b > 13 && b < 32));
  return !data.empty() && control * 200 < data.size();
}

void SayShort(const DataSet& set, std::size_t wanted, const char* what) {
  std::fprintf(stderr, "bench: %s: %zu of %zu bytes from %s\n", set.name.c_str(), set.plainBytes, wanted, what);
}

}  // namespace

DataSet SharedLibData(std::size_t bytes, std::size_t minMember, std::size_t maxMember) {
  DataSet set;
  set.name = minMember == maxMember
                 ? "libs-" + std::to_string(minMember >> 10) + "k"
                 : "libs-" + std::to_string(minMember >> 10) + "k-" + std::to_string(maxMember >> 10) + "k";
  // The libraries the existing sets use first, then every other one, by name.
  const fs::path dir = "/usr/lib/x86_64-linux-gnu";
  std::vector<fs::path> files;
  for (const char* name :
       {"libQt6Widgets.so.6", "libQt6Core.so.6", "libstdc++.so.6", "libc.so.6", "libQt6Gui.so.6", "libcrypto.so.3"})
    files.push_back(dir / name);
  for (const fs::path& p :
       SortedFiles(dir, [](const fs::path& p) { return p.filename().string().find(".so") != std::string::npos; }))
    files.push_back(p);
  // From each file at most an eighth of the set, in pieces spread over the
  // whole file, so that code, tables and symbol names all appear.
  const std::size_t perFile = std::max(maxMember, bytes / 8);
  Rng rng(0x11b5);
  std::set<fs::path> used;
  std::error_code ec;
  for (const fs::path& path : files) {
    if (set.plainBytes >= bytes) break;
    const fs::path real = fs::canonical(path, ec);
    if (ec || !used.insert(real).second) continue;
    const std::uintmax_t size = fs::file_size(real, ec);
    if (ec || size < 2 * maxMember) continue;
    const std::size_t pieces =
        std::min((perFile + maxMember - 1) / maxMember + 1, static_cast<std::size_t>(size) / maxMember);
    const std::size_t stride = static_cast<std::size_t>(size) / pieces;
    std::size_t taken = 0;
    for (std::size_t j = 0; j < pieces && taken < perFile && set.plainBytes < bytes; ++j) {
      const std::size_t want = std::min(rng.Between(minMember, maxMember), bytes - set.plainBytes);
      if (want < minMember) break;
      ByteArray piece = ReadPart(real, j * stride, want);
      if (piece.size() < want) break;
      taken += piece.size();
      AddMember(set, std::move(piece));
    }
  }
  if (set.plainBytes < bytes) SayShort(set, bytes, dir.c_str());
  return set;
}

namespace {

// English-like text for a machine without documentation: words of a fixed
// list, the common ones often, in sentences and paragraphs of 72 columns.
ByteArray GeneratedText(std::size_t bytes, Rng& rng) {
  static const std::vector<std::string> words = {
      "the",     "of",        "and",         "to",      "a",          "in",     "is",      "that",     "for",
      "it",      "as",        "with",        "be",      "on",         "not",    "this",    "by",       "are",
      "or",      "file",      "from",        "at",      "which",      "you",    "an",      "all",      "program",
      "any",     "may",       "can",         "if",      "license",    "work",   "other",   "code",     "under",
      "option",  "when",      "such",        "terms",   "software",   "each",   "copy",    "source",   "output",
      "input",   "version",   "the archive", "default", "value",      "set",    "does",    "used",     "must",
      "given",   "following", "command",     "line",    "section",    "more",   "then",    "only",     "no",
      "also",    "one",       "distribute",  "modify",  "conditions", "notice", "without", "warranty", "printed",
      "written", "format"};
  ByteArray out;
  std::size_t column = 0;
  bool sentenceStart = true;
  while (out.size() < bytes) {
    std::string w = words[rng.Zipf(words.size())];
    if (sentenceStart) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    sentenceStart = rng.Chance(8);
    if (sentenceStart) w += rng.Chance(80) ? "." : ",";
    if (column + w.size() + 1 > 72) {
      out.push_back('\n');
      if (sentenceStart && rng.Chance(20)) out.push_back('\n');
      column = 0;
    } else if (column > 0) {
      out.push_back(' ');
      ++column;
    }
    out.insert(out.end(), w.begin(), w.end());
    column += w.size();
  }
  out.resize(bytes);
  return out;
}

}  // namespace

DataSet TextData(std::size_t bytes) {
  DataSet set;
  set.name = "text-16k-256k";
  constexpr std::size_t kMin = 16 << 10, kMax = 256 << 10;
  // Three kinds of text, taken in turn: licences, manual pages (troff
  // source) and the documentation of the installed packages.
  const auto any = [](const fs::path&) { return true; };
  const auto docs = [](const fs::path& p) {
    const std::string n = p.filename().string();
    return n.rfind("README", 0) == 0 || n.rfind("NEWS", 0) == 0 || n.rfind("changelog", 0) == 0 ||
           n.find(".txt") != std::string::npos;
  };
  std::vector<std::vector<fs::path>> kinds = {SortedFiles("/usr/share/common-licenses", any),
                                              SortedFiles("/usr/share/man/man1", any),
                                              SortedFiles("/usr/share/doc", docs, true)};
  Rng rng(0x7e47);
  for (auto& kind : kinds) Shuffle(kind, rng);
  // The next usable document, the kinds in turn; empty when all are used.
  std::size_t turn = 0;
  std::vector<std::size_t> next(kinds.size(), 0);
  auto nextDocument = [&]() -> ByteArray {
    for (std::size_t idle = 0; idle < kinds.size();) {
      const std::size_t k = turn++ % kinds.size();
      if (next[k] >= kinds[k].size()) {
        ++idle;
        continue;
      }
      idle = 0;
      ByteArray doc = ReadText(kinds[k][next[k]++], 4 << 20);
      if (doc.size() >= 1024 && LooksLikeText(doc)) return doc;
    }
    return {};
  };
  // A member is whole documents, the last one cut where the member is full.
  auto memberSize = [&] { return std::min(rng.Between(kMin, kMax), bytes - set.plainBytes); };
  ByteArray current;
  for (std::size_t size = memberSize(); size >= kMin;) {
    const ByteArray doc = nextDocument();
    if (doc.empty()) break;
    current.insert(current.end(), doc.begin(), doc.begin() + std::min(doc.size(), size - current.size()));
    if (current.size() < size) continue;
    AddMember(set, std::move(current));
    current.clear();
    if (set.plainBytes + kMin > bytes) break;
    size = memberSize();
  }
  if (set.plainBytes + kMin <= bytes) {
    const std::size_t found = set.plainBytes;
    while (set.plainBytes + kMin <= bytes) {
      const std::size_t size = std::min(rng.Between(kMin, kMax), bytes - set.plainBytes);
      AddMember(set, GeneratedText(size, rng));
    }
    std::fprintf(stderr, "bench: %s: %zu bytes of text files found, %zu generated\n", set.name.c_str(), found,
                 set.plainBytes - found);
  }
  return set;
}

namespace {

bool EndsWithAny(const fs::path& p, std::initializer_list<const char*> endings) {
  const std::string n = p.filename().string();
  return std::any_of(endings.begin(), endings.end(), [&](const char* e) {
    const std::size_t len = std::char_traits<char>::length(e);
    return n.size() > len && n.compare(n.size() - len, len, e) == 0;
  });
}

// A script: a file that starts with "#!".
bool IsScript(const fs::path& p) {
  const ByteArray head = ReadPart(p, 0, 2);
  return head.size() == 2 && head[0] == '#' && head[1] == '!';
}

}  // namespace

DataSet SourceData(std::size_t bytes) {
  DataSet set;
  set.name = "source-4k-256k";
  constexpr std::size_t kMin = 4 << 10, kMax = 256 << 10;
  // Two kinds, taken in turn three to one: C and C++ headers, and the
  // scripts (shell, Perl, Python) of the installed programs and modules.
  const auto headers = [](const fs::path& p) { return EndsWithAny(p, {".h", ".hpp", ".hh", ".hxx", ".tcc"}); };
  const auto scripts = [](const fs::path& p) { return EndsWithAny(p, {".py", ".sh", ".pl", ".pm"}) || IsScript(p); };
  std::vector<fs::path> kinds[2] = {SortedFiles("/usr/include", headers, true), SortedFiles("/usr/bin", scripts)};
  for (const char* dir : {"/usr/lib/python3", "/usr/share/perl5"})
    for (const fs::path& p : SortedFiles(dir, scripts, true)) kinds[1].push_back(p);
  Rng rng(0x5c0d);
  for (auto& kind : kinds) Shuffle(kind, rng);
  std::size_t next[2] = {0, 0};
  for (std::size_t turn = 0; set.plainBytes + kMin <= bytes; ++turn) {
    std::size_t k = turn % 4 == 3 ? 1 : 0;
    if (next[k] >= kinds[k].size()) k = 1 - k;
    if (next[k] >= kinds[k].size()) break;
    const fs::path& path = kinds[k][next[k]++];
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size < kMin || size > kMax || set.plainBytes + size > bytes) continue;
    ByteArray file = ReadPart(path, 0, static_cast<std::size_t>(size));
    if (file.size() == size && LooksLikeText(file)) AddMember(set, std::move(file));
  }
  if (set.members.empty())
    std::fprintf(stderr, "bench: %s: no C or C++ headers or scripts of 4 to 256 KiB found: the set is left out\n",
                 set.name.c_str());
  else if (set.plainBytes + kMin <= bytes)
    SayShort(set, bytes, "/usr/include and the installed scripts");
  return set;
}

namespace {

// Shift-JIS codes of common characters, two bytes each, lead byte first.
// あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもや
// ゆよらりるれろわをんがぎぐげござじずぜぞだでどばびぶべぼっゃゅょ
constexpr std::uint16_t kHiragana[] = {
    0x82A0, 0x82A2, 0x82A4, 0x82A6, 0x82A8, 0x82A9, 0x82AB, 0x82AD, 0x82AF, 0x82B1, 0x82B3, 0x82B5, 0x82B7, 0x82B9,
    0x82BB, 0x82BD, 0x82BF, 0x82C2, 0x82C4, 0x82C6, 0x82C8, 0x82C9, 0x82CA, 0x82CB, 0x82CC, 0x82CD, 0x82D0, 0x82D3,
    0x82D6, 0x82D9, 0x82DC, 0x82DD, 0x82DE, 0x82DF, 0x82E0, 0x82E2, 0x82E4, 0x82E6, 0x82E7, 0x82E8, 0x82E9, 0x82EA,
    0x82EB, 0x82ED, 0x82F0, 0x82F1, 0x82AA, 0x82AC, 0x82AE, 0x82B0, 0x82B2, 0x82B4, 0x82B6, 0x82B8, 0x82BA, 0x82BC,
    0x82BE, 0x82C5, 0x82C7, 0x82CE, 0x82D1, 0x82D4, 0x82D7, 0x82DA, 0x82C1, 0x82E1, 0x82E3, 0x82E5,
};
// アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤ
// ユヨラリルレロワンガギグゲゴザジズゼゾダデドバビブベボパピプペポッャュョ
// ー
constexpr std::uint16_t kKatakana[] = {
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358,
    0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E,
    0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x834B, 0x834D, 0x834F, 0x8351, 0x8353, 0x8355, 0x8357,
    0x8359, 0x835B, 0x835D, 0x835F, 0x8366, 0x8368, 0x836F, 0x8372, 0x8375, 0x8378, 0x837B, 0x8370, 0x8373,
    0x8376, 0x8379, 0x837C, 0x8362, 0x8383, 0x8385, 0x8387, 0x815B,
};
// 日本国人大中小上下出入年月時分天地山川城兵軍戦武将家臣王村町金銀力攻守知
// 政魅統治和平手前後名高長新者東西南北海道府県主君命令
constexpr std::uint16_t kKanji[] = {
    0x93FA, 0x967B, 0x8D91, 0x906C, 0x91E5, 0x9286, 0x8FAC, 0x8FE3, 0x89BA, 0x8F6F, 0x93FC, 0x944E, 0x8C8E,
    0x8E9E, 0x95AA, 0x9356, 0x926E, 0x8E52, 0x90EC, 0x8FE9, 0x95BA, 0x8C52, 0x90ED, 0x9590, 0x8FAB, 0x89C6,
    0x9062, 0x89A4, 0x91BA, 0x92AC, 0x8BE0, 0x8BE2, 0x97CD, 0x8D55, 0x8EE7, 0x926D, 0x90AD, 0x96A3, 0x939D,
    0x8EA1, 0x9861, 0x95BD, 0x8EE8, 0x914F, 0x8CE3, 0x96BC, 0x8D82, 0x92B7, 0x9056, 0x8ED2, 0x938C, 0x90BC,
    0x93EC, 0x966B, 0x8A43, 0x93B9, 0x957B, 0x8CA7, 0x8EE5, 0x8C4E, 0x96BD, 0x97DF,
};
// はがをにのでともへや
constexpr std::uint16_t kParticles[] = {
    0x82CD, 0x82AA, 0x82F0, 0x82C9, 0x82CC, 0x82C5, 0x82C6, 0x82E0, 0x82D6, 0x82E2,
};
// 、。「」！？…
constexpr std::uint16_t kPunct[] = {
    0x8141, 0x8142, 0x8175, 0x8176, 0x8149, 0x8148, 0x8163,
};

void PutSjis(ByteArray& out, std::uint16_t code) {
  out.push_back(static_cast<std::uint8_t>(code >> 8));
  out.push_back(static_cast<std::uint8_t>(code));
}

template <std::size_t N>
std::uint16_t Draw(const std::uint16_t (&table)[N], Rng& rng) {
  return table[rng.Zipf(N)];
}

using SjisWord = std::vector<std::uint16_t>;

// The words of the message files and the names of the record tables.
struct Vocabulary {
  std::vector<SjisWord> words, names;
  explicit Vocabulary(Rng& rng) {
    for (int i = 0; i < 400; ++i) {
      SjisWord w;
      const std::size_t kind = rng.Between(0, 9);
      const std::size_t length = kind < 4 ? rng.Between(2, 3) : kind < 8 ? rng.Between(2, 4) : rng.Between(3, 5);
      for (std::size_t c = 0; c < length; ++c)
        w.push_back(kind < 4 ? Draw(kKanji, rng) : kind < 8 ? Draw(kHiragana, rng) : Draw(kKatakana, rng));
      words.push_back(std::move(w));
    }
    for (int i = 0; i < 120; ++i) {
      SjisWord n;
      for (std::size_t c = rng.Between(2, 4); c-- > 0;) n.push_back(Draw(kKanji, rng));
      names.push_back(std::move(n));
    }
  }
  std::vector<ByteArray> phrases;  // stock sentences, filled once the words are there
};

ByteArray Sentence(const Vocabulary& vocabulary, Rng& rng);

// A table of records: a 16-bit id, a name field of fixed width, and fields
// of 1, 2 and 4 bytes whose values keep to the ranges of their column.
ByteArray RecordTable(std::size_t size, const Vocabulary& vocabulary, Rng& rng) {
  struct Field {
    unsigned bytes;
    std::uint64_t base, spread;  // values base .. base + spread
    unsigned zeros;              // percent of records with 0
    bool rising;                 // grows with the record's index
  };
  std::vector<Field> fields;
  for (std::size_t n = rng.Between(5, 18); n-- > 0;) {
    const unsigned bytes = std::array<unsigned, 6>{1, 1, 1, 2, 2, 4}[rng.Between(0, 5)];
    const std::uint64_t top = bytes == 1 ? 255 : bytes == 2 ? 9999 : 999999;
    // Most columns keep to a narrow range; some are constant, some mostly 0.
    const std::uint64_t base = rng.Chance(50) ? 0 : rng.Between(0, static_cast<std::size_t>(top / 2));
    const std::uint64_t spread = rng.Chance(25) ? 0 : rng.LogBetween(1, static_cast<std::size_t>(top / 32));
    fields.push_back(
        Field{bytes, base, spread, static_cast<unsigned>(rng.Chance(40) ? rng.Between(30, 95) : 0), rng.Chance(15)});
  }
  const std::size_t nameWidth = 2 * rng.Between(4, 8), namePos = rng.Between(0, fields.size());
  const std::size_t namePool = rng.Between(10, vocabulary.names.size());
  ByteArray out;
  for (std::size_t id = 0; out.size() < size; ++id) {
    PutLe(out, id + 1, 2);
    for (std::size_t f = 0; f <= fields.size(); ++f) {
      if (f == namePos) {
        const std::size_t start = out.size();
        for (std::uint16_t c : vocabulary.names[rng.Zipf(namePool)])
          if (out.size() - start + 2 <= nameWidth) PutSjis(out, c);
        out.resize(start + nameWidth, 0);
      }
      if (f == fields.size()) break;
      const Field& x = fields[f];
      std::uint64_t v = 0;
      if (!rng.Chance(x.zeros))
        v = x.base + (x.rising ? id * x.spread / 64 % (x.spread + 1) : rng.Between(0, x.spread));
      PutLe(out, v, x.bytes);
    }
  }
  return out;
}

// A sentence of words joined by particles and commas, with its full stop.
ByteArray Sentence(const Vocabulary& vocabulary, Rng& rng) {
  ByteArray s;
  for (std::size_t w = rng.Between(2, 8); w-- > 0;) {
    const auto& pool = rng.Chance(15) ? vocabulary.names : vocabulary.words;
    for (std::uint16_t c : pool[rng.Zipf(pool.size())]) PutSjis(s, c);
    if (w > 0) PutSjis(s, rng.Chance(15) ? kPunct[0] : Draw(kParticles, rng));
  }
  PutSjis(s, kPunct[rng.Chance(70) ? 1 : rng.Between(4, 6)]);
  return s;
}

// A message file: the count and offsets (32-bit little-endian) of its
// strings, then the strings, each ended by a 0 byte: a speaker's name and
// brackets, sentences (most of them stock phrases of the game's), line
// breaks as 0x0A.
ByteArray MessageFile(std::size_t size, const Vocabulary& vocabulary, Rng& rng) {
  std::vector<ByteArray> strings;
  std::size_t total = 4;
  while (total < size) {
    ByteArray s;
    const bool spoken = rng.Chance(60);
    if (spoken) {
      for (std::uint16_t c : vocabulary.names[rng.Zipf(vocabulary.names.size())]) PutSjis(s, c);
      PutSjis(s, kPunct[2]);  // 「
    }
    for (std::size_t sentence = rng.Between(1, 3); sentence-- > 0;) {
      const ByteArray text =
          rng.Chance(60) ? vocabulary.phrases[rng.Zipf(vocabulary.phrases.size())] : Sentence(vocabulary, rng);
      s.insert(s.end(), text.begin(), text.end());
      if (sentence > 0 && rng.Chance(50)) s.push_back(0x0A);
    }
    if (spoken) PutSjis(s, kPunct[3]);  // 」
    s.push_back(0);
    total += 4 + s.size();
    strings.push_back(std::move(s));
  }
  ByteArray out;
  PutLe(out, strings.size(), 4);
  std::size_t offset = 4 + 4 * strings.size();
  for (const ByteArray& s : strings) PutLe(out, offset, 4), offset += s.size();
  for (const ByteArray& s : strings) out.insert(out.end(), s.begin(), s.end());
  return out;
}

}  // namespace

DataSet GameData(std::size_t bytes) {
  DataSet set;
  set.name = "game-1k-64k";
  Rng rng(0x9a3e);
  Vocabulary vocabulary(rng);
  for (int i = 0; i < 150; ++i) vocabulary.phrases.push_back(Sentence(vocabulary, rng));
  while (set.plainBytes < bytes) {
    const std::size_t size =
        std::min(rng.LogBetween(1 << 10, 64 << 10), std::max<std::size_t>(bytes - set.plainBytes, 1 << 10));
    // Tables, message files, and tables followed by their messages.
    ByteArray m;
    switch (rng.Between(0, 2)) {
      case 0:
        m = RecordTable(size, vocabulary, rng);
        break;
      case 1:
        m = MessageFile(size, vocabulary, rng);
        break;
      default: {
        m = RecordTable(size / 2, vocabulary, rng);
        const ByteArray text = MessageFile(size - m.size(), vocabulary, rng);
        m.insert(m.end(), text.begin(), text.end());
      }
    }
    m.resize(std::min(m.size(), std::size_t{64} << 10));
    AddMember(set, std::move(m));
  }
  return set;
}

namespace {

// An indexed-colour image: the palette is 16 ramps of 16 shades (index =
// ramp * 16 + shade). A gradient sky, filled rectangles, a ground of tiles
// from a small tile set, and a few speckled sprites; a 4-byte header holds
// the width and the height (16-bit little-endian).
ByteArray Bitmap(std::size_t width, std::size_t height, Rng& rng) {
  std::vector<std::uint8_t> px(width * height);
  auto at = [&](std::size_t x, std::size_t y) -> std::uint8_t& { return px[y * width + x]; };
  static constexpr std::uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const std::size_t sky = rng.Between(0, 15);
  const bool dither = rng.Chance(60);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t level = y * 16 * 16 / height;  // shade * 16 + fraction
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t shade = (level >> 4) + (dither && (level & 15) > kBayer[y & 3][x & 3]);
      at(x, y) = static_cast<std::uint8_t>(sky * 16 + std::min<std::size_t>(shade, 15));
    }
  }
  // Rectangles of one colour, some with a border of another.
  for (std::size_t n = rng.Between(2, 10); n-- > 0;) {
    const std::size_t w = rng.Between(4, width / 2), h = rng.Between(4, height / 2);
    const std::size_t x0 = rng.Between(0, width - w), y0 = rng.Between(0, height - h);
    const auto fill = static_cast<std::uint8_t>(rng.Between(0, 255)),
               edge = static_cast<std::uint8_t>(rng.Between(0, 255));
    const bool border = rng.Chance(50), speckled = rng.Chance(45);
    for (std::size_t y = y0; y < y0 + h; ++y)
      for (std::size_t x = x0; x < x0 + w; ++x)
        at(x, y) = border && (x == x0 || y == y0 || x + 1 == x0 + w || y + 1 == y0 + h) ? edge
                   : speckled && rng.Chance(50)                                         ? fill ^ rng.Between(1, 3)
                                                                                        : fill;
  }
  // The ground: 16x16 tiles of three or four shades of one ramp, repeated.
  const std::size_t tile = 16, ground = height / tile / 3 * tile;
  std::vector<std::vector<std::uint8_t>> tiles(rng.Between(3, 8), std::vector<std::uint8_t>(tile * tile));
  const std::size_t ramp = rng.Between(0, 15);
  for (auto& t : tiles) {
    const std::size_t shades = rng.Between(3, 4), first = rng.Between(0, 16 - shades);
    for (std::size_t i = 0; i < t.size(); ++i)
      t[i] = static_cast<std::uint8_t>(
          ramp * 16 + first + (i % tile > 0 && rng.Chance(50) ? t[i - 1] % 16 - first : rng.Between(0, shades - 1)));
  }
  for (std::size_t ty = height - ground; ty + tile <= height; ty += tile)
    for (std::size_t tx = 0; tx + tile <= width; tx += tile) {
      const auto& t = tiles[rng.Zipf(tiles.size())];
      for (std::size_t y = 0; y < tile; ++y) std::copy_n(&t[y * tile], tile, &at(tx, ty + y));
    }
  // Sprites: discs of speckled shades.
  for (std::size_t n = rng.Between(2, 12); n-- > 0;) {
    const std::size_t r = rng.Between(3, 12), cx = rng.Between(r, width - r - 1), cy = rng.Between(r, height - r - 1);
    const std::size_t spriteRamp = rng.Between(0, 15);
    for (std::size_t y = cy - r; y <= cy + r; ++y)
      for (std::size_t x = cx - r; x <= cx + r; ++x) {
        const std::size_t dx = x > cx ? x - cx : cx - x, dy = y > cy ? y - cy : cy - y;
        if (dx * dx + dy * dy <= r * r) at(x, y) = static_cast<std::uint8_t>(spriteRamp * 16 + rng.Between(4, 11));
      }
  }
  ByteArray out;
  PutLe(out, width, 2);
  PutLe(out, height, 2);
  out.insert(out.end(), px.begin(), px.end());
  return out;
}

}  // namespace

DataSet BitmapData(std::size_t bytes) {
  DataSet set;
  set.name = "bitmap-8bit";
  Rng rng(0xb17a);
  while (set.plainBytes < bytes) {
    const std::size_t width = 16 * rng.Between(4, 40);
    const std::size_t height = std::min<std::size_t>(8 * rng.Between(6, 60), (256 << 10) / width);
    AddMember(set, Bitmap(width, height, rng));
  }
  return set;
}

}  // namespace zorvik::bench
