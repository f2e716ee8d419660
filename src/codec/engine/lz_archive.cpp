// The LZ encoder's work on an archive's members. Contract in lz_archive.h.

#include "codec/engine/lz_archive.h"

#include <algorithm>
#include <bit>
#include <mutex>

#include "codec/engine/lz_code.h"
#include "codec/engine/lz_parse.h"
#include "codec/engine/parallel.h"

namespace zorvik::lz {
namespace {

// Members are parsed in blocks of at most kBlockBytes, fixed by the
// member's size alone, so that the output is the same on any number of
// threads; a block after the first sees the kHistoryBytes before it.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kHistoryBytes = std::size_t{256} << 10;

struct Piece {
  std::size_t member = 0;
  Block block;
};

void SetSymbols(Ranking& r) {
  // Downwards, so that the first symbol of a byte wins.
  for (unsigned s = 256; s-- > 0;) {
    r.symbolOf[r.dict[s]] = static_cast<std::uint8_t>(s);
    const unsigned k = static_cast<unsigned>(std::bit_width(s + 2)) - 1;
    const unsigned base = (1u << k) - 2;
    r.codes[r.dict[s]] = LiteralCode{static_cast<std::uint16_t>((base << k) | (s - base)), static_cast<std::uint8_t>(2 * k)};
    r.literalBits[r.dict[s]] = static_cast<std::uint8_t>(ValueBits(s));
    r.present[r.dict[s]] = true;
  }
}

// The symbols of a dictionary: byte values by falling count, equal counts
// by falling tie count, then by rising value.
Ranking Rank(const LiteralCounts& counts, const LiteralCounts& ties) {
  Ranking r;
  for (unsigned b = 0; b < 256; ++b) r.dict[b] = static_cast<std::uint8_t>(b);
  std::stable_sort(r.dict.begin(), r.dict.end(), [&](std::uint8_t a, std::uint8_t b) {
    if (counts[a] != counts[b]) return counts[a] > counts[b];
    return ties[a] > ties[b];
  });
  SetSymbols(r);
  return r;
}

// Each byte value's count, in four tables so that runs of one value do not
// wait on their own increments.
LiteralCounts CountBytes(const std::uint8_t* p, std::size_t n) {
  std::array<std::array<std::uint32_t, 256>, 4> part{};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][p[i]];
    ++part[1][p[i + 1]];
    ++part[2][p[i + 2]];
    ++part[3][p[i + 3]];
  }
  for (; i < n; ++i) ++part[0][p[i]];
  LiteralCounts c{};
  for (unsigned b = 0; b < 256; ++b) c[b] = std::uint64_t{part[0][b]} + part[1][b] + part[2][b] + part[3][b];
  return c;
}

LiteralCounts Sum(const std::vector<LiteralCounts>& counts) {
  LiteralCounts sum{};
  for (const LiteralCounts& c : counts)
    for (unsigned b = 0; b < 256; ++b) sum[b] += c[b];
  return sum;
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

// Each member's stream, joined from its blocks' writers; an empty member
// has no block and is the single flush byte. A stream's memory goes as
// soon as it is placed.
class Streams final : public ls11::StreamSource {
 public:
  explicit Streams(std::size_t n) : streams_(n) {}
  std::size_t UnitCount() const override { return streams_.size(); }
  void WriteUnit(std::size_t k, std::uint8_t* archive, std::span<const std::int64_t> offsets) override {
    BitWriter& w = streams_[k];
    w.Finish(archive + offsets[k]);
    w = BitWriter();
  }
  BitWriter& operator[](std::size_t k) { return streams_[k]; }

 private:
  std::vector<BitWriter> streams_;
};

class ArchiveEncoder {
 public:
  ArchiveEncoder(std::span<const ByteSpan> members, const LevelParams& params, unsigned threads, Progress* progress,
                 const StreamLimits& limits = {})
      : members_(members),
        params_(limits.AllowsCopies() ? params : ParamsFor(0)),
        threads_(threads),
        progress_(progress),
        maxDistance_(static_cast<std::uint32_t>(std::min<std::uint64_t>(limits.CopyDistance(), kNoCopyLimit))),
        maxLength_(static_cast<std::uint32_t>(std::min<std::uint64_t>(limits.CopyLength(), kNoCopyLimit))) {}

  Encoded Run(const Ranking* fixed) {
    Plan();
    std::int64_t total = 0;
    for (const ByteSpan m : members_) total += static_cast<std::int64_t>(m.size());
    threads_ = ThreadsFor(total, pieces_.size(), threads_);
    std::vector<LiteralCounts> pieceBytes(pieces_.size());
    ParallelFor(pieces_.size(), threads_, [&](std::size_t j) {
      const Block& b = pieces_[j].block;
      pieceBytes[j] = CountBytes(b.data + b.begin, b.end - b.begin);
    });
    const LiteralCounts bytes = Sum(pieceBytes);
    Ranking ranking = fixed != nullptr ? *fixed : Rank(bytes, bytes);
    if (params_.search == Search::Tree && fixed == nullptr) {
      // The optimal parse prices literals by their symbols, and the symbols
      // should rank the literals, not all bytes: a first, fast parse counts
      // the literals it leaves.
      const LiteralCounts literals = Parse(CountingParams(), ranking, false);
      ranking = Rank(literals, bytes);
    }
    Parse(params_, ranking, true);
    return Join(ranking);
  }

 private:
  void Plan() {
    firstPiece_.assign(members_.size() + 1, 0);
    for (std::size_t k = 0; k < members_.size(); ++k) {
      firstPiece_[k] = pieces_.size();
      const std::size_t size = members_[k].size();
      for (std::size_t begin = 0; begin < size; begin += kBlockBytes) {
        Piece piece;
        piece.member = k;
        piece.block.data = members_[k].data();
        piece.block.windowStart = begin > kHistoryBytes ? begin - kHistoryBytes : 0;
        piece.block.begin = begin;
        piece.block.end = std::min(size, begin + kBlockBytes);
        piece.block.maxDistance = maxDistance_;
        piece.block.maxLength = maxLength_;
        pieces_.push_back(piece);
      }
    }
    firstPiece_[members_.size()] = pieces_.size();
    writers_.resize(pieces_.size());
  }

  // Parses every piece; with write, into its writer, counting the bytes
  // parsed into progress. Gives the literals' counts over all pieces.
  LiteralCounts Parse(const LevelParams& params, const Ranking& ranking, bool write) {
    std::vector<LiteralCounts> counts(pieces_.size());
    WorkspacePool pool;
    ParallelFor(pieces_.size(), threads_, [&](std::size_t j) {
      Workspace* work = pool.Take();
      TokenSink sink;
      if (write) {
        // At most 16 bits a byte, since a copy is taken only where it saves
        // bits over literals: the writer never grows, and the pages it does
        // not fill are never touched, unless the allocator hands back memory
        // a search's workspace has already used: on the tree's levels, whose
        // workspaces are large and whose output is far below the bound, the
        // reserve raised the peak by a third, so there the writer grows as
        // it fills.
        if (params.search != Search::Tree) {
          writers_[j].Reserve(2 * (pieces_[j].block.end - pieces_[j].block.begin) + 8);
        }
        sink.writer = &writers_[j];
        sink.codes = &ranking.codes;
      }
      ParseBlock(pieces_[j].block, params, ranking.literalBits, *work, sink);
      counts[j] = sink.counts;
      pool.Give(work);
      if (write && progress_ != nullptr) progress_->Add(pieces_[j].block.end - pieces_[j].block.begin);
    });
    return Sum(counts);
  }

  // A member cut into blocks gets its blocks' bits joined in its first
  // block's writer.
  Encoded Join(const Ranking& ranking) {
    const std::size_t n = members_.size();
    auto streams = std::make_unique<Streams>(n);
    Streams& joined = *streams;
    ParallelFor(n, threads_, [&](std::size_t k) {
      const std::size_t first = firstPiece_[k], end = firstPiece_[k + 1];
      if (first == end) return;
      for (std::size_t j = first + 1; j < end; ++j) {
        writers_[first].Append(writers_[j]);
        writers_[j] = BitWriter();
      }
      joined[k] = std::move(writers_[first]);
    });
    Encoded encoded{ranking, std::vector<ls11::ArchiveEntry>(n), nullptr};
    for (std::size_t k = 0; k < n; ++k)
      encoded.entries[k] = {static_cast<std::int64_t>(joined[k].StreamBytes()),
                            static_cast<std::int64_t>(members_[k].size())};
    encoded.streams = std::move(streams);
    return encoded;
  }

  std::span<const ByteSpan> members_;
  const LevelParams& params_;
  unsigned threads_;
  Progress* progress_;
  std::uint32_t maxDistance_, maxLength_;  // the copies' limits, for every block
  std::vector<Piece> pieces_;
  std::vector<std::size_t> firstPiece_;  // member k's pieces: firstPiece_[k] to firstPiece_[k + 1]
  std::vector<BitWriter> writers_;
};

}  // namespace

Ranking FixedRanking(const ls11::Dictionary& dict) {
  Ranking r;
  r.dict = dict;
  SetSymbols(r);
  return r;
}

Encoded EncodeStreams(std::span<const ByteSpan> members, int level, const Ranking* fixed, unsigned threads,
                      Progress* progress, const StreamLimits& limits) {
  return ArchiveEncoder(members, ParamsFor(level), threads, progress, limits).Run(fixed);
}

ByteArray EncodeArchive(std::span<const ByteSpan> members, const LevelParams& params, unsigned threads) {
  const Encoded encoded = ArchiveEncoder(members, params, threads, nullptr).Run(nullptr);
  return ls11::WriteArchive(encoded.ranking.dict, encoded.entries, *encoded.streams, threads, "EncodeLS11Level");
}

}  // namespace zorvik::lz
