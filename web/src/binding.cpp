// The page's calls into the codec, for the Worker: one archive (or two, for a
// comparison) held in the module's memory, its members decoded and checked
// one at a time, rebuilt on itself with members replaced, built from member
// files, compared. Every trouble is put in the words zorvik-cli uses, by the
// CLI's own code. Results go back as JSON text; bytes go back through
// zv_out_data/zv_out_size, valid until the next call.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/archive_files.h"
#include "app/archive_notes.h"
#include "app/console.h"
#include "app/diff_compare.h"
#include "app/diff_report.h"
#include "app/failure_line.h"
#include "app/index_input.h"
#include "app/messages.h"
#include "base/bytes.h"
#include "base/failure.h"
#include "codec/clsLS11.h"
#include "codec/layout.h"
#include "words_ja.h"

namespace zorvik::web {
namespace {

using Json = nlohmann::ordered_json;

struct Archive {
  std::string name;
  ByteArray bytes;
  std::optional<ArchiveHeader> header;
};

// Slot 0 is the archive the page shows; slot 1 the other side of a comparison.
Archive g_archives[2];
// The members of both slots compared by position, as far as zv_compare has
// gone.
std::vector<cli::PositionChange> g_positions;
// The other side of a comparison when it is an index file (zv_open_index):
// its path as chosen and its member files, in place of slot 1.
struct Indexed {
  std::string path;
  cli::IndexedMembers members;
};
std::optional<Indexed> g_indexed;
// Members of slot 0 replaced by the user, by index.
std::map<std::size_t, ByteArray> g_replacements;

ByteArray g_out;
std::string g_result;
bool g_japanese = false;

const char* Result(const Json& json) {
  g_result = json.dump();
  return g_result.c_str();
}
const char* TroubleLine(const std::string& line) {
  return Result(Json{{"ok", false}, {"error", g_japanese ? Japanese(line) : line}});
}
const char* Trouble(const cli::CliError& error) { return TroubleLine(error.line()); }
// A call on a slot that holds no archive: the page asked out of turn.
const char* NoArchive() { return TroubleLine("internal error: no archive is open"); }
const char* OutOfMemory(const std::string& file) {
  return Trouble(cli::CliError(file, std::string(NameOf(FailureKind::OutOfMemory))));
}

clsLS11& Codec() {
  static clsLS11 codec;
  codec.SetThreadCount(1);
  return codec;
}

// The extraction's layout for an archive called name: DATA.nb6 extracts into
// DATA/ as DATA.000, ...; a name without an extension is taken whole, as
// extract -o takes it.
files::ExtractionLayout LayoutOf(const std::string& name) {
  const std::optional<std::string> base = files::DecodeOutputBase(name);
  return files::ExtractionLayout::ForBase(base ? *base : name, name);
}

// The table of the archive in slot, of a file of fileSize bytes (more than
// the slot holds while only the file's head is in).
Json TableOf(const Archive& archive, std::uint64_t fileSize) {
  const files::ExtractionLayout layout = LayoutOf(archive.name);
  Json members = Json::array();
  for (std::size_t i = 0; i < archive.header->size(); ++i) {
    const PosEntry& e = (*archive.header)[i];
    members.push_back({{"index", i},
                       {"offset", e.Offset},
                       {"stored_size", e.EncSize},
                       {"decoded_size", e.DecSize},
                       {"name", layout.memberName(static_cast<std::int32_t>(i))},
                       {"truncated", cli::RunsPastTheEnd(e, fileSize)}});
  }
  return Json{{"ok", true},
              {"archive", archive.name},
              {"folder", layout.baseName},
              {"index_name", layout.baseName + ".ls11"},
              {"size", fileSize},
              {"members", std::move(members)}};
}

Archive* Slot(int slot) { return slot == 0 || slot == 1 ? &g_archives[slot] : nullptr; }
// The archive open in slot; null when none is (its opening failed).
const Archive* Opened(int slot) {
  const Archive* archive = Slot(slot);
  return archive && archive->header ? archive : nullptr;
}

// A size that the page asks room for: at most 3 GiB, below the 4 GiB that
// the module's memory (and its 32-bit size_t) can reach.
bool Fits(double size) { return size >= 0 && size <= 3.0 * 1024 * 1024 * 1024; }

// The error line of member i of the archive in slot, raised as failure.
const char* MemberTrouble(const Archive& archive, std::size_t i, const Failure& failure) {
  return Trouble(cli::MemberError(archive.name, archive.bytes, *archive.header, i, failure));
}

// The archive in slot as diff's comparison reads it.
cli::ComparedSide Compared(const Archive& archive) {
  cli::ComparedSide side;
  side.path = archive.name;
  side.header = &*archive.header;
  side.bytes = [&archive] { return ByteSpan(archive.bytes); };
  side.stream = [&archive](std::size_t i) {
    return StreamOf(archive.bytes, (*archive.header)[i]).value_or(ByteSpan{});
  };
  return side;
}

// B of a comparison: the archive in slot 1, or the index file's member files.
cli::ComparedSide ComparedB() {
  if (!g_indexed) return Compared(g_archives[1]);
  cli::ComparedSide side;
  side.path = g_indexed->path;
  side.files = &g_indexed->members.files;
  return side;
}

bool SameDictionary(const Archive& a, const Archive& b) {
  const ByteSpan da = ByteSpan(a.bytes).subspan(ls11::kDictOffset, ls11::kDictBytes);
  const ByteSpan db = ByteSpan(b.bytes).subspan(ls11::kDictOffset, ls11::kDictBytes);
  return std::equal(da.begin(), da.end(), db.begin(), db.end());
}

}  // namespace
}  // namespace zorvik::web

using namespace zorvik;
using namespace zorvik::web;

extern "C" {

// The trouble lines in Japanese (1) or in zorvik-cli's English (0).
EMSCRIPTEN_KEEPALIVE void zv_set_japanese(int japanese) { g_japanese = japanese != 0; }

// A line of the Worker's own (a refusal of the files chosen, an internal
// error) in the page's language, as the codec's lines are.
EMSCRIPTEN_KEEPALIVE const char* zv_words(const char* line) {
  g_result = g_japanese ? Japanese(line) : std::string(line);
  return g_result.c_str();
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* zv_out_data() { return g_out.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t zv_out_size() { return g_out.size(); }
EMSCRIPTEN_KEEPALIVE void zv_out_free() { g_out = ByteArray(); }

// Room for an archive of size bytes in slot, for the page to fill; null when
// the memory cannot be had.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zv_archive_buffer(int slot, double size) {
  Archive* archive = Slot(slot);
  if (!archive) return nullptr;
  *archive = Archive();
  if (slot == 1) g_indexed.reset();
  g_positions.clear();
  if (!Fits(size)) return nullptr;
  if (slot == 0) g_replacements.clear();
  try {
    archive->bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  return archive->bytes.data();
}

// Reads the entry table of the archive in slot, from a file of fileSize
// bytes: its table, or the CLI's line for a file that is not an archive.
EMSCRIPTEN_KEEPALIVE const char* zv_open(int slot, const char* name, double fileSize) {
  Archive* archive = Slot(slot);
  archive->name = name;
  try {
    archive->header = Codec().ReadHeader(archive->bytes);
  } catch (const Failure& failure) {
    const cli::CliError error = cli::HeaderError(archive->name, archive->bytes, failure);
    *archive = Archive();
    return Trouble(error);
  }
  return Result(TableOf(*archive, static_cast<std::uint64_t>(fileSize)));
}

EMSCRIPTEN_KEEPALIVE void zv_close(int slot) {
  if (Archive* archive = Slot(slot)) *archive = Archive();
  if (slot == 1) g_indexed.reset();
  g_positions.clear();
  if (slot == 0) g_replacements.clear();
}

// The most bytes of one decoded member the page holds: the module's memory
// ends at 4 GiB and already holds the archive, and the member is copied out
// once more. A larger member (an entry table that declares gigabytes for a
// few bytes of stream) is refused before anything is made for it.
constexpr std::int32_t kLargestPageMember = std::int32_t{1} << 30;

// Member i decoded on its own into the output.
EMSCRIPTEN_KEEPALIVE const char* zv_decode(int slot, int i) {
  if (!Opened(slot)) return NoArchive();
  const Archive& archive = *Opened(slot);
  try {
    if ((*archive.header)[static_cast<std::size_t>(i)].DecSize > kLargestPageMember)
      throw Failure(FailureKind::OutOfMemory, "DecodeMember");
    Codec().DecodeMember(archive.bytes, *archive.header, static_cast<std::size_t>(i), g_out);
  } catch (const Failure& failure) {
    g_out = ByteArray();
    return MemberTrouble(archive, static_cast<std::size_t>(i), failure);
  } catch (const std::bad_alloc&) {
    g_out = ByteArray();
    return Trouble(cli::CliError(archive.name, std::string(NameOf(FailureKind::OutOfMemory)), cli::MemberPart(i)));
  }
  return Result(Json{{"ok", true}});
}

// Members first to first + count - 1 checked without their bytes.
EMSCRIPTEN_KEEPALIVE const char* zv_check(int slot, int first, int count) {
  if (!Opened(slot)) return NoArchive();
  const Archive& archive = *Opened(slot);
  clsLS11& codec = Codec();
  try {
    codec.CheckMembers(archive.bytes, *archive.header, static_cast<std::size_t>(first), static_cast<std::size_t>(count));
  } catch (const Failure& failure) {
    return MemberTrouble(archive, codec.failedMember(), failure);
  }
  return Result(Json{{"ok", true}});
}

// The index file an extraction of slot 0 writes, into the output. The page
// has the archive's name as Unicode: a name of ASCII alone gives the bytes
// zorvik-cli extract writes, any other name the same lines as UTF-8 after a
// byte order mark, which the tools on Linux and on Windows both read as
// UTF-8 (without it Windows would read the lines in its code page).
EMSCRIPTEN_KEEPALIVE const char* zv_index_file() {
  if (!Opened(0)) return NoArchive();
  const Archive& archive = g_archives[0];
  ByteArray lines = files::IndexFileBytes(LayoutOf(archive.name), archive.header->size());
  const bool ascii = std::all_of(archive.name.begin(), archive.name.end(), [](char c) { return (c & 0x80) == 0; });
  g_out.clear();
  if (!ascii) g_out = {0xEF, 0xBB, 0xBF};
  g_out.insert(g_out.end(), lines.begin(), lines.end());
  return Result(Json{{"ok", true}, {"utf8_mark", !ascii}});
}

// Room for the new bytes of member i of slot 0.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zv_replacement_buffer(int i, double size) {
  if (!Fits(size)) return nullptr;
  try {
    ByteArray& bytes = g_replacements[static_cast<std::size_t>(i)];
    bytes.resize(static_cast<std::size_t>(size));
    return bytes.data();
  } catch (const std::bad_alloc&) {
    g_replacements.erase(static_cast<std::size_t>(i));
    return nullptr;
  }
}
EMSCRIPTEN_KEEPALIVE void zv_replacement_drop(int i) { g_replacements.erase(static_cast<std::size_t>(i)); }

// Slot 0 rebuilt on itself with the replaced members coded at level, as
// `zorvik-cli build --base` rebuilds an archive on its original: every member
// whose bytes are those of a member of the original takes that member's
// stream (its own first, else the first in table order), the others are
// coded with the original's dictionary. The archive goes to the output; the
// result names the members kept from elsewhere and the ones coded.
EMSCRIPTEN_KEEPALIVE const char* zv_save(int level) {
  if (!Opened(0)) return NoArchive();
  const Archive& archive = g_archives[0];
  const ArchiveHeader& header = *archive.header;
  clsLS11& codec = Codec();
  try {
    codec.CheckMembers(archive.bytes, header);
  } catch (const Failure& failure) {
    return MemberTrouble(archive, codec.failedMember(), failure);
  }
  std::uint64_t memberBytes = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto found = g_replacements.find(i);
    memberBytes += found != g_replacements.end() ? found->second.size() : std::uint64_t(header[i].DecSize);
  }
  if (memberBytes > cli::kLargestArchive) return Trouble(cli::MembersTooLarge(archive.name, memberBytes, level));

  std::vector<clsLS11::RebuildMember> rebuild(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) rebuild[i].keep = static_cast<std::int64_t>(i);
  Json coded = Json::array();
  std::uint64_t codedBytes = 0;
  ByteArray old;
  try {
    for (const auto& [index, newBytes] : g_replacements) {
      const std::size_t i = index;
      const ByteArray& bytes = newBytes;
      std::int64_t keep = -1;
      const auto matches = [&](std::size_t j) {
        if (std::uint64_t(header[j].DecSize) != bytes.size()) return false;
        codec.DecodeMember(archive.bytes, header, j, old);
        return old == bytes;
      };
      if (matches(i)) keep = static_cast<std::int64_t>(i);
      for (std::size_t j = 0; keep < 0 && j < header.size(); ++j)
        if (j != i && matches(j)) keep = static_cast<std::int64_t>(j);
      rebuild[i] = {keep, bytes};
      if (keep < 0) {
        coded.push_back(i);
        codedBytes += bytes.size();
      }
    }
    old = ByteArray();
    g_out = codec.RebuildLS11(archive.bytes, header, rebuild, level);
  } catch (const Failure& failure) {
    g_out = ByteArray();
    return Trouble(cli::EncodeError(archive.name, failure, codedBytes, level));
  } catch (const std::bad_alloc&) {
    g_out = ByteArray();
    return OutOfMemory(archive.name);
  }
  return Result(Json{{"ok", true}, {"coded", std::move(coded)}, {"size", g_out.size()}});
}

// A build from member files, as `zorvik-cli build INDEX -l level` makes it,
// by the CLI's own reading of the index file and its member files: the page
// has mounted the chosen files (WORKERFS, read as they are asked for) in
// the current folder, index being the index file's path among them. The
// archive goes to the output.
EMSCRIPTEN_KEEPALIVE const char* zv_build(const char* index, int level) {
  const std::string indexPath = index;
  std::uint64_t memberBytes = 0;
  try {
    const files::IndexFile parsed = cli::ReadIndex(indexPath, true);
    cli::Console quiet(cli::Verbosity::Quiet, false);
    MemberList members = cli::ReadMembers(quiet, indexPath, parsed);
    memberBytes = cli::MemberBytes(members);
    if (memberBytes > cli::kLargestArchive) return Trouble(cli::MembersTooLarge(indexPath, memberBytes, level));
    g_out = Codec().EncodeLS11Level(members, level);
    return Result(Json{{"ok", true}, {"archive", parsed.archiveName}, {"size", g_out.size()}});
  } catch (const cli::CliError& error) {
    return Trouble(error);
  } catch (const Failure& failure) {
    g_out = ByteArray();
    return Trouble(cli::EncodeError(indexPath, failure, memberBytes, level));
  } catch (const std::bad_alloc&) {
    g_out = ByteArray();
    return OutOfMemory(indexPath);
  }
}

// The other side of a comparison read from an index file and its member
// files (mounted as for a build), as `zorvik-cli diff A INDEX` reads it, in
// place of the archive in slot 1: the number of members, or the CLI's line.
EMSCRIPTEN_KEEPALIVE const char* zv_open_index(const char* index) {
  zv_close(1);
  try {
    g_indexed = Indexed{index, cli::ReadIndexedMembers(index)};
  } catch (...) {
    g_indexed.reset();
    return TroubleLine(cli::CurrentFailureLine(false));
  }
  return Result(Json{{"ok", true}, {"members", g_indexed->members.files.size()}});
}

// Member i of A (slot 0) and B (slot 1, or the index file's member files)
// compared at the same position, by diff's own rule (cli::PositionComparer),
// kept for zv_diff; the line of the first side's member that does not decode.
EMSCRIPTEN_KEEPALIVE const char* zv_compare(int i) {
  if (!Opened(0) || !(Opened(1) || g_indexed)) return NoArchive();
  const std::size_t n = static_cast<std::size_t>(i);
  cli::PositionOutcome outcome;
  try {
    if (g_positions.size() <= n) g_positions.resize(n + 1);
    const cli::ComparedSide a = Compared(g_archives[0]), b = ComparedB();
    cli::PositionComparer comparer(a, b, !g_indexed && SameDictionary(g_archives[0], g_archives[1]), Codec());
    outcome = comparer.Compare(n);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(g_archives[0].name);
  }
  if (!outcome.trouble.empty()) return TroubleLine(outcome.trouble);
  g_positions[n] = outcome.change;
  return Result(Json{{"ok", true}});
}

// The comparison that zv_compare went through member by member, as
// `zorvik-cli diff --json A B` prints it: members that moved or were
// inserted lined up by their bytes, every change with its member's name (an
// archive's extraction name, an index file's line); whether the
// dictionaries differ is null against an index file. The comparison is
// forgotten.
EMSCRIPTEN_KEEPALIVE const char* zv_diff() {
  if (!Opened(0) || !(Opened(1) || g_indexed)) return NoArchive();
  const Archive& a = g_archives[0];
  const cli::ComparedSide sides[2] = {Compared(a), ComparedB()};
  const std::vector<cli::PositionChange> positions = std::move(g_positions);
  g_positions.clear();
  const cli::ComparedSide* side = &sides[0];
  std::size_t member = 0;
  try {
    const auto keys = [&](int which) {
      side = &sides[which];
      std::vector<cli::ContentKey> out(side->size());
      ByteArray bytes;
      for (member = 0; member < out.size(); ++member) {
        if (!side->archive()) {
          out[member] = cli::KeyOf((*side->files)[member].Data);
          continue;
        }
        Codec().DecodeMember(side->bytes(), *side->header, member, bytes);
        out[member] = cli::KeyOf(bytes);
      }
      return out;
    };
    const std::vector<cli::MemberChange> changes = cli::DiffChanges(positions, sides[0].size(), sides[1].size(), keys);
    const auto named = [](const cli::ComparedSide& compared, const std::vector<std::string>* lines) {
      const files::ExtractionLayout layout = LayoutOf(compared.path);
      return cli::DiffSide{[layout, lines](std::size_t i) {
                             return lines ? (*lines)[i] : layout.memberName(static_cast<std::int32_t>(i));
                           },
                           [&compared](std::size_t i) { return compared.decodedSize(i); }};
    };
    const std::optional<bool> dictionariesDiffer =
        g_indexed ? std::nullopt : std::optional<bool>(!SameDictionary(a, g_archives[1]));
    cli::DiffReport report =
        cli::ReportChanges(named(sides[0], nullptr), named(sides[1], g_indexed ? &g_indexed->members.lines : nullptr),
                           changes);
    return Result(Json{{"ok", true},
                       {"diff", cli::DiffJson(a.name, sides[1].path, dictionariesDiffer, std::move(report.members))}});
  } catch (const Failure& failure) {
    return TroubleLine(cli::MemberError(side->path, side->bytes(), *side->header, member, failure).line());
  } catch (const std::bad_alloc&) {
    return OutOfMemory(side->path);
  }
}

}  // extern "C"
