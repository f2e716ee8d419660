// A rebuild on a base archive, as build --base and replace make it: a base
// from the tests' stream generator (streams our encoder never writes, a
// shuffled dictionary or one that repeats bytes, members cut or extended by
// their decoded size, streams in order, with gaps, out of order or shared),
// its members edited by the input, then matched and rebuilt. The archive
// must decode, through the codec and the model, to the edited members; keep
// the base's header and dictionary and the writer's layout; carry every
// matched member's stream byte for byte (so an unedited member's stream is
// the base's); code every other member by the rules for streams; and be the
// base itself when nothing was edited and the base's layout is the writer's.
// As build --base and replace do unless told not to, the coded members keep
// the base's limits: no copy beyond what its streams hold (their statistics
// taken by the tests' model, which the codec's statistics walk must match);
// an odd byte 0 / 10 rebuilds without limits.
//
// Input: the level (byte 0, mod 10; byte 0 / 10 odd: no limits), the
// generator's seed (bytes 1 to 8),
// the base's shape (byte 9: member count, dictionary, layout), then edits,
// each an operation byte and its operands, applied along the base's members:
//   0 keep the next member      1 edit one byte of it (position, xor)
//   2 replace it (n, n bytes)   3 drop it
//   4 insert new bytes (n, n bytes) before it
//   5 insert a copy of member (index byte) before it
//   6 move it to the end
// The members left when the edits end are kept as they are.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "base/endian.h"
#include "codec/clsLS11.h"
#include "fuzz_support.h"
#include "support/ls11_model.h"
#include "support/stream_gen.h"
#include "support/stream_rules.h"

namespace {

using namespace zorvik;
using fuzz::Check;
using fuzz::Observe;

struct Base {
  ByteArray bytes;
  bool ordinary = true;  // the writer's layout
};

Base MakeBase(gen::StreamGenerator& generator, std::uint8_t shape) {
  const std::size_t count = 1 + shape % 6;
  const unsigned dictionary = (shape / 6) % 3;  // 0 shuffled, 1 identity, 2 repeats bytes
  const unsigned layout = (shape / 18) % 4;     // 0 the writer's, 1 gaps, 2 reversed, 3 shared streams
  gen::ArchiveImage image;
  std::iota(image.dict.begin(), image.dict.end(), 0);
  if (dictionary == 0) std::shuffle(image.dict.begin(), image.dict.end(), generator.rng());
  if (dictionary == 2)
    for (auto& b : image.dict) b = static_cast<std::uint8_t>(generator.Below(generator.Chance(0.5) ? 8 : 256));
  if (generator.Chance(0.3)) image.header[5] = 0x47;  // a header that is not the writer's

  std::vector<gen::MemberStream> streams;
  for (std::size_t i = 0; i < count; ++i) {
    const gen::GeneratedStream g = generator.Valid(24);
    std::uint32_t decSize = static_cast<std::uint32_t>(g.symbols.size());
    if (generator.Chance(0.2)) decSize = static_cast<std::uint32_t>(generator.Below(decSize + 1));  // cut
    if (generator.Chance(0.2)) decSize += static_cast<std::uint32_t>(generator.Below(20));          // extended
    streams.push_back({g.bytes, decSize});
  }
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  if (layout == 2) std::reverse(order.begin() + 1, order.end());  // entry 0's stream stays first
  std::vector<std::uint32_t> offsets(count);
  std::size_t at = 276 + 12 * count;
  for (std::size_t i : order) {
    if (layout == 1 && i != order.front()) at += generator.Below(4);
    if (layout == 3 && i > 0 && generator.Chance(0.5)) {  // the stream of an earlier member, shared
      const std::size_t j = generator.Below(i);
      streams[i] = streams[j];
      offsets[i] = offsets[j];
      continue;
    }
    offsets[i] = static_cast<std::uint32_t>(at);
    image.Place(at, streams[i].stream);
    at += streams[i].stream.size();
  }
  for (std::size_t i = 0; i < count; ++i)
    image.entries.push_back({static_cast<std::uint32_t>(streams[i].stream.size()), streams[i].decSize, offsets[i]});
  return {image.Bytes(), layout == 0};
}

struct Cursor {
  const std::uint8_t* data;
  std::size_t size, pos = 0;
  bool more() const { return pos < size; }
  std::uint8_t Next() { return pos < size ? data[pos++] : 0; }
  ByteArray Take(std::size_t n) {
    n = std::min(n, size - pos);
    ByteArray out(data + pos, data + pos + n);
    pos += n;
    return out;
  }
};

// An edited member: its bytes and, when it is a base member left as it was,
// which one.
struct Edited {
  ByteArray bytes;
  std::optional<std::size_t> from;
};

std::vector<Edited> Edit(const MemberList& base, Cursor& in) {
  std::vector<Edited> out, moved;
  std::size_t next = 0;
  while (in.more() && next < base.size()) {
    const std::uint8_t op = in.Next() % 7;
    switch (op) {
      case 0:
        out.push_back({base[next].Data, next});
        ++next;
        break;
      case 1: {
        ByteArray bytes = base[next++].Data;
        const std::uint8_t position = in.Next(), flip = in.Next();
        if (!bytes.empty()) bytes[position % bytes.size()] ^= flip;
        out.push_back({bytes, std::nullopt});
        break;
      }
      case 2:
        ++next;
        out.push_back({in.Take(in.Next()), std::nullopt});
        break;
      case 3:
        ++next;
        break;
      case 4:
        out.push_back({in.Take(in.Next()), std::nullopt});
        break;
      case 5: {
        const std::size_t j = in.Next() % base.size();
        out.push_back({base[j].Data, j});
        break;
      }
      default:
        moved.push_back({base[next].Data, next});
        ++next;
        break;
    }
  }
  for (; next < base.size(); ++next) out.push_back({base[next].Data, next});
  out.insert(out.end(), moved.begin(), moved.end());
  return out;
}

// An entry's stream as bytes, for comparing. REQUIRES: inside the archive.
ByteArray StreamBytes(const ByteArray& archive, const PosEntry& e) {
  const ByteSpan stream = StreamOf(archive, e).value();
  return ByteArray(stream.begin(), stream.end());
}

// The same rebuild in pieces, as a command that holds neither the base nor
// the members whole makes it: the coded members coded `piece` at a time,
// the head written last, the streams joined after it.
ByteArray RebuildInPieces(clsLS11& codec, const ByteArray& base, const ArchiveHeader& header, const MemberList& members,
                          const std::vector<std::int64_t>& keep, int level, std::size_t piece) {
  std::vector<std::size_t> coded;
  std::vector<std::int64_t> codedSizes;
  for (std::size_t k = 0; k < members.size(); ++k)
    if (keep[k] < 0) coded.push_back(k), codedSizes.push_back(static_cast<std::int64_t>(members[k].Data.size()));
  std::vector<clsLS11::RebuildEntry> entries = codec.PlanRebuild(base, base.size(), header, keep, codedSizes);
  ByteArray streams;
  std::size_t j = 0;
  do {
    const std::vector<std::size_t> run(coded.begin() + static_cast<std::ptrdiff_t>(j),
                                       coded.begin() + static_cast<std::ptrdiff_t>(std::min(j + piece, coded.size())));
    std::vector<ByteSpan> bytes;
    for (const std::size_t k : run) bytes.push_back(members[k].Data);
    const ByteArray part = codec.CodeOnBase(base, bytes, run, level, entries);
    streams.insert(streams.end(), part.begin(), part.end());
    j += run.size();
  } while (j < coded.size());
  std::vector<std::int64_t> offsets;
  ByteArray out = codec.RebuildHead(base, entries, offsets);
  std::size_t next = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const auto size = static_cast<std::size_t>(entries[k].encSize);
    if (keep[k] >= 0) {
      const ByteSpan kept = StreamOf(base, header[static_cast<std::size_t>(keep[k])]).value();
      out.insert(out.end(), kept.begin(), kept.end());
    } else {
      out.insert(out.end(), streams.begin() + static_cast<std::ptrdiff_t>(next),
                 streams.begin() + static_cast<std::ptrdiff_t>(next + size));
      next += size;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  const int level = data[0] % 10;
  std::uint64_t seed = 0;
  for (int i = 1; i <= 8; ++i) seed = seed << 8 | data[i];
  gen::StreamGenerator generator(seed);
  const Base base = MakeBase(generator, data[9]);
  Cursor in{data + 10, size - 10};

  clsLS11 codec;
  codec.SetThreadCount(1 + data[9] % 3);
  const ArchiveHeader header = codec.ReadHeader(base.bytes);
  // The statistics walk against the model's, broken bases included.
  StreamStats baseStats;
  const std::vector<StreamStats> walked = codec.StreamStatsLS11(base.bytes, header, 0, header.size());
  for (std::size_t k = 0; k < header.size(); ++k) {
    const PosEntry& e = header[k];
    ByteSpan stream;
    if (std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) <= base.bytes.size())
      stream = ByteSpan(base.bytes).subspan(std::size_t(e.Offset), std::size_t(e.EncSize));
    const StreamStats expected = model::Stats(stream, e.DecSize);
    Check(walked[k] == expected, "the statistics walk and the model differ", std::to_string(k));
    baseStats.Add(expected);
  }
  const model::Outcome<MemberList> modelBase = model::DecodeArchive(base.bytes);
  if (!modelBase.ok()) {
    // A stream that yields no symbol, say: the match refuses the base as the
    // check does.
    clsLS11 checker;
    const fuzz::Outcome<> checked = Observe([&] { checker.CheckMembers(base.bytes, header); });
    const fuzz::Outcome<> matched = Observe([&] { codec.MatchBaseMembers(base.bytes, header, MemberList{}); });
    Check(!checked.ok(), "CheckMembers passes a base the model refuses", support::Describe(modelBase));
    fuzz::SameOutcome(matched, checked, "MatchBaseMembers and CheckMembers on a broken base");
    return 0;
  }
  const MemberList& baseMembers = modelBase.value;

  const std::vector<Edited> edited = Edit(baseMembers, in);
  MemberList members;
  for (const Edited& e : edited) members.push_back({e.bytes});

  std::vector<std::int64_t> match;
  const fuzz::Outcome<> matched = Observe([&] { match = codec.MatchBaseMembers(base.bytes, header, members); });
  Check(matched.ok(), "MatchBaseMembers failed on a base that decodes", support::Describe(matched));
  Check(match.size() == members.size(), "a match for every member");
  // The matching a few base members at a time, each member known by its
  // size and hash only, gives the same matches.
  const std::size_t piece = 1 + seed % 4;
  {
    std::vector<clsLS11::MemberKey> keys;
    for (const MemberData& m : members)
      keys.push_back({static_cast<std::int64_t>(m.Data.size()), clsLS11::MatchHash(m.Data)});
    std::vector<std::int64_t> found;
    for (std::size_t i = 0; i < header.size(); i += piece)
      codec.MatchBaseRange(base.bytes, header, i, std::min(piece, header.size() - i), keys,
                           [&](std::size_t k, ByteSpan bytes) { return std::ranges::equal(bytes, members[k].Data); },
                           found);
    found.resize(members.size(), -1);
    Check(found == match, "the matching in pieces differs from the whole");
  }
  std::vector<clsLS11::RebuildMember> rebuild;
  bool codable = true;  // every byte of a coded member has a symbol in the dictionary
  for (std::size_t k = 0; k < members.size(); ++k) {
    const bool any = std::any_of(baseMembers.begin(), baseMembers.end(),
                                 [&](const MemberData& m) { return m.Data == members[k].Data; });
    if (match[k] >= 0) {
      Check(static_cast<std::size_t>(match[k]) < baseMembers.size() &&
                baseMembers[static_cast<std::size_t>(match[k])].Data == members[k].Data,
            "a match with other bytes", std::to_string(k));
    } else {
      Check(!any, "a member of the base not matched", std::to_string(k));
      for (std::uint8_t b : members[k].Data)
        codable = codable && std::find(base.bytes.begin() + 16, base.bytes.begin() + 272, b) != base.bytes.begin() + 272;
    }
    rebuild.push_back({match[k], members[k].Data});
  }

  const StreamLimits limits = (data[0] / 10) % 2 == 0 ? StreamLimits::Within(baseStats) : StreamLimits{};
  codec.SetStreamLimits(limits);
  ByteArray archive;
  const fuzz::Outcome<> rebuilt = Observe([&] { archive = codec.RebuildLS11(base.bytes, header, rebuild, level); });
  if (members.empty()) {  // every member dropped: an archive needs one
    Check(!rebuilt.ok() && rebuilt.kind == FailureKind::IndexOutOfRange && rebuilt.procName == "Fnc_GetDecodeLS11Array",
          "an empty member list", support::Describe(rebuilt));
    return 0;
  }
  if (!codable && !rebuilt.ok()) return 0;  // a byte the base's dictionary cannot say
  Check(rebuilt.ok(), "RebuildLS11 failed", support::Describe(rebuilt));
  ByteArray pieces;
  const fuzz::Outcome<> inPieces = Observe([&] { pieces = RebuildInPieces(codec, base.bytes, header, members, match, level, piece); });
  Check(inPieces.ok() && pieces == archive, "the rebuild in pieces differs from the whole", support::Describe(inPieces));

  // The members, through the codec and the model.
  clsLS11 reader;
  MemberList back;
  const fuzz::Outcome<> decoded = Observe([&] { back = reader.DecodeLS11(archive); });
  Check(decoded.ok(), "the rebuilt archive does not decode", support::Describe(decoded));
  Check(back == members, "the codec does not give the edited members back");
  const model::Outcome<MemberList> modelBack = model::DecodeArchive(archive);
  Check(modelBack.ok() && modelBack.value == members, "the model does not give the edited members back");

  // The base's header and dictionary, the writer's layout, the streams.
  Check(std::equal(archive.begin(), archive.begin() + 272, base.bytes.begin()), "header or dictionary not the base's");
  const ArchiveHeader out = reader.ReadHeader(archive);
  std::size_t at = static_cast<std::size_t>(ls11::DataStart(out.size()));
  Check(LoadBigEndian32(archive.data() + at - ls11::kTableEndBytes) == 0, "the table does not end with four zero bytes");
  for (std::size_t k = 0; k < out.size(); ++k) {
    const PosEntry& e = out[k];
    Check(static_cast<std::size_t>(e.Offset) == at, "streams not back to back", std::to_string(k));
    at += static_cast<std::size_t>(e.EncSize);
    if (match[k] >= 0) {
      const PosEntry& b = header[static_cast<std::size_t>(match[k])];
      Check(StreamBytes(archive, e) == StreamBytes(base.bytes, b) && e.DecSize == b.DecSize, "a kept stream was changed",
            std::to_string(k));
    } else {
      const rules::Report report =
          rules::WalkStream(StreamBytes(archive, e), static_cast<std::uint32_t>(e.DecSize), limits);
      Check(report.fault.empty(), "a coded stream breaks the rules or the base's limits", report.fault);
    }
  }
  Check(at == archive.size(), "bytes after the last stream");
  for (std::size_t k = 0; k < edited.size(); ++k) {
    if (!edited[k].from) continue;
    Check(match[k] >= 0, "an unedited member was coded", std::to_string(k));
  }
  const bool unedited = edited.size() == baseMembers.size() &&
                        std::all_of(edited.begin(), edited.end(), [&](const Edited& e) {
                          return e.from && *e.from == static_cast<std::size_t>(&e - edited.data());
                        });
  if (unedited && base.ordinary && clsLS11::HasOrdinaryLayout(base.bytes, header)) {
    bool sameStreams = true;
    for (std::size_t k = 0; k < match.size(); ++k)
      sameStreams = sameStreams && StreamBytes(base.bytes, header[static_cast<std::size_t>(match[k])]) ==
                                       StreamBytes(base.bytes, header[k]);
    if (sameStreams) Check(archive == base.bytes, "an unchanged rebuild is not the base");
  }
  Check(!base.ordinary || clsLS11::HasOrdinaryLayout(base.bytes, header), "the writer's layout not seen as such");
  return 0;
}
