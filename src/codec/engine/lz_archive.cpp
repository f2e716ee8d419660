// clsLS11::EncodeLS11Level: archives whose streams hold copies as well as
// literals. The archive is laid out here, from the members and the streams
// alone; the literal writer's EncodeLS11 is called for level 0 only.

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "codec/clsLS11.h"
#include "codec/engine/lz_archive.h"
#include "codec/engine/lz_code.h"
#include "codec/engine/lz_parse.h"
#include "codec/engine/parallel.h"

namespace zorvik {
namespace lz {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Members are parsed in blocks of at most kBlockBytes, fixed by the
// member's size alone, so that the output is the same on any number of
// threads; a block after the first sees the kHistoryBytes before it.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kHistoryBytes = std::size_t{256} << 10;
// The search that counts the literals for the dictionary of the optimal
// levels.
constexpr int kCountingLevel = 1;
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kDictBytes = 256;
constexpr std::size_t kEntryBytes = 12;

struct Piece {
  std::size_t member = 0;
  Block block;
};

// The symbols of a dictionary: byte values by falling count, equal counts
// by falling tie count, then by rising value.
struct Ranking {
  std::array<std::uint8_t, 256> dict{};
  SymbolOf symbolOf{};
  LiteralBits literalBits{};
};

Ranking Rank(const LiteralCounts& counts, const LiteralCounts& ties) {
  Ranking r;
  for (unsigned b = 0; b < 256; ++b) r.dict[b] = static_cast<std::uint8_t>(b);
  std::stable_sort(r.dict.begin(), r.dict.end(), [&](std::uint8_t a, std::uint8_t b) {
    if (counts[a] != counts[b]) return counts[a] > counts[b];
    return ties[a] > ties[b];
  });
  for (unsigned s = 0; s < 256; ++s) {
    r.symbolOf[r.dict[s]] = static_cast<std::uint8_t>(s);
    r.literalBits[r.dict[s]] = static_cast<std::uint8_t>(ValueBits(s));
  }
  return r;
}

// Workspaces handed to the tasks, one per task running at a time.
class WorkspacePool {
 public:
  Workspace* Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) {
      all_.push_back(std::make_unique<Workspace>());
      return all_.back().get();
    }
    Workspace* w = free_.back();
    free_.pop_back();
    return w;
  }
  void Give(Workspace* w) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(w);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> all_;
  std::vector<Workspace*> free_;
};

void PutBigEndian32(std::uint8_t* p, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

class ArchiveEncoder {
 public:
  ArchiveEncoder(const MemberList& members, const LevelParams& params, unsigned threads)
      : members_(members), params_(params), threads_(threads) {}

  ByteArray Run() {
    Plan();
    std::int64_t total = 0;
    for (const MemberData& m : members_) total += static_cast<std::int64_t>(m.Data.size());
    threads_ = total < (std::int64_t{1} << 20) || pieces_.size() < 2
                   ? 1u
                   : static_cast<unsigned>(std::min<std::size_t>(threads_, pieces_.size()));
    std::vector<LiteralCounts> pieceBytes(pieces_.size());
    ParallelFor(pieces_.size(), threads_, [&](std::size_t j) {
      const Block& b = pieces_[j].block;
      LiteralCounts& c = pieceBytes[j];
      c.fill(0);
      for (std::size_t i = b.begin; i < b.end; ++i) ++c[b.data[i]];
    });
    const LiteralCounts bytes = Sum(pieceBytes);
    Ranking ranking = Rank(bytes, bytes);
    if (params_.search == Search::Tree) {
      // The optimal parse prices literals by their symbols, and the symbols
      // should rank the literals, not all bytes: a first, fast parse counts
      // the literals it leaves.
      const LiteralCounts literals = Parse(ParamsFor(kCountingLevel), ranking, false);
      ranking = Rank(literals, bytes);
    }
    Parse(params_, ranking, true);
    return Assemble(ranking);
  }

 private:
  static LiteralCounts Sum(const std::vector<LiteralCounts>& counts) {
    LiteralCounts sum{};
    for (const LiteralCounts& c : counts)
      for (unsigned b = 0; b < 256; ++b) sum[b] += c[b];
    return sum;
  }

  void Plan() {
    firstPiece_.assign(members_.size() + 1, 0);
    for (std::size_t k = 0; k < members_.size(); ++k) {
      firstPiece_[k] = pieces_.size();
      const std::size_t size = members_[k].Data.size();
      for (std::size_t begin = 0; begin < size; begin += kBlockBytes) {
        Piece piece;
        piece.member = k;
        piece.block.data = members_[k].Data.data();
        piece.block.windowStart = begin > kHistoryBytes ? begin - kHistoryBytes : 0;
        piece.block.begin = begin;
        piece.block.end = std::min(size, begin + kBlockBytes);
        pieces_.push_back(piece);
      }
    }
    firstPiece_[members_.size()] = pieces_.size();
    writers_.resize(pieces_.size());
  }

  // Parses every piece; with write, into its writer. Gives the literals'
  // counts over all pieces.
  LiteralCounts Parse(const LevelParams& params, const Ranking& ranking, bool write) {
    std::vector<LiteralCounts> counts(pieces_.size());
    WorkspacePool pool;
    ParallelFor(pieces_.size(), threads_, [&](std::size_t j) {
      Workspace* work = pool.Take();
      TokenSink sink;
      if (write) {
        sink.writer = &writers_[j];
        sink.symbolOf = &ranking.symbolOf;
      }
      ParseBlock(pieces_[j].block, params, ranking.literalBits, *work, sink);
      counts[j] = sink.counts;
      pool.Give(work);
    });
    return Sum(counts);
  }

  ByteArray Assemble(const Ranking& ranking) {
    // A member cut into blocks gets its blocks' bits joined in its first
    // block's writer; an empty member has no block and is the single flush
    // byte.
    const std::size_t n = members_.size();
    BitWriter empty;
    std::vector<BitWriter*> streams(n, &empty);
    ParallelFor(n, threads_, [&](std::size_t k) {
      const std::size_t first = firstPiece_[k], end = firstPiece_[k + 1];
      if (first == end) return;
      streams[k] = &writers_[first];
      for (std::size_t j = first + 1; j < end; ++j) {
        writers_[first].Append(writers_[j]);
        writers_[j] = BitWriter();
      }
    });
    const std::int64_t dataStart = static_cast<std::int64_t>(kHeaderBytes + kDictBytes + kEntryBytes * n + 4);
    std::vector<std::int64_t> offsets(n + 1);
    offsets[0] = dataStart;
    for (std::size_t k = 0; k < n; ++k) {
      offsets[k + 1] = offsets[k] + static_cast<std::int64_t>(streams[k]->StreamBytes());
      if (offsets[k + 1] > kInt32Max) throw Failure(FailureKind::Overflow, "EncodeLS11Level");
    }
    // Every byte of the archive is written below, once.
    ByteArray archive(static_cast<std::size_t>(offsets[n]));
    std::uint8_t* p = archive.data();
    const std::uint8_t header[kHeaderBytes] = {0x4C, 0x53, 0x31, 0x31};  // "LS11", then twelve 00
    std::copy(header, header + kHeaderBytes, p);
    std::copy(ranking.dict.begin(), ranking.dict.end(), p + kHeaderBytes);
    std::fill(p + dataStart - 4, p + dataStart, std::uint8_t{0});  // the table's end
    ParallelFor(n, threads_, [&](std::size_t k) {
      std::uint8_t* entry = p + kHeaderBytes + kDictBytes + kEntryBytes * k;
      PutBigEndian32(entry, offsets[k + 1] - offsets[k]);
      PutBigEndian32(entry + 4, static_cast<std::int64_t>(members_[k].Data.size()));
      PutBigEndian32(entry + 8, offsets[k]);
      streams[k]->Finish(p + offsets[k]);
      if (streams[k] != &empty) *streams[k] = BitWriter();  // its memory goes as soon as it is placed
    });
    return archive;
  }

  const MemberList& members_;
  const LevelParams& params_;
  unsigned threads_;
  std::vector<Piece> pieces_;
  std::vector<std::size_t> firstPiece_;  // member k's pieces: firstPiece_[k] to firstPiece_[k + 1]
  std::vector<BitWriter> writers_;
};

}  // namespace

ByteArray EncodeArchive(const MemberList& members, const LevelParams& params, unsigned threads) {
  // As the literal writer: a list without members has no bounds to take.
  if (members.empty()) throw Failure(FailureKind::IndexOutOfRange, "Fnc_GetDecodeLS11Array");
  try {
    return ArchiveEncoder(members, params, threads).Run();
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::OutOfMemory, "EncodeLS11Level");
  }
}

}  // namespace lz

ByteArray clsLS11::EncodeLS11Level(const MemberList& members, int level) {
  if (level < 0 || level > lz::kMaxLevel)
    throw std::invalid_argument("EncodeLS11Level: level " + std::to_string(level) + " is not one of 0 to 9");
  if (level == 0) return EncodeLS11(members);
  return lz::EncodeArchive(members, lz::ParamsFor(level), threadCount());
}

}  // namespace zorvik
