// The stream coder: byte counts, stored sizes and the literal-only coder.
// Contract in stream_coder.h.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/endian.h"
#include "codec/engine/stream_coder.h"

namespace zorvik::ls11 {

namespace {

// Chunks small enough that no 32-bit counter can overflow.
constexpr std::size_t kCountChunk = std::size_t{1} << 30;

// Byte by byte into four tables, so that runs of one value do not wait on
// one counter.
void CountSingles(const std::uint8_t* p, std::size_t n, std::uint32_t (&partial)[4][256]) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++partial[0][p[i]];
    ++partial[1][p[i + 1]];
    ++partial[2][p[i + 2]];
    ++partial[3][p[i + 3]];
  }
  for (; i < n; ++i) ++partial[0][p[i]];
}

void SumSingles(std::uint32_t (&partial)[4][256], ByteCounts& counts) {
  for (std::size_t b = 0; b < 256; ++b) {
    counts[b] += std::uint64_t{partial[0][b]} + partial[1][b] + partial[2][b] + partial[3][b];
    partial[0][b] = partial[1][b] = partial[2][b] = partial[3][b] = 0;
  }
}

void CountSingles(const std::uint8_t* p, std::size_t n, ByteCounts& counts) {
  std::uint32_t partial[4][256] = {};
  while (n > 0) {
    const std::size_t chunk = std::min(n, kCountChunk);
    CountSingles(p, chunk, partial);
    SumSingles(partial, counts);
    p += chunk;
    n -= chunk;
  }
}

// Two bytes per counter: half the increments of CountSingles, which is what
// limits it, for a table of 65536 counters (256 KiB, mostly cache-resident
// as only the pairs that occur are touched). Sixteen equal bytes in a row,
// common in real files, are counted at once instead of hammering one
// counter. n is a multiple of 16, at most kCountChunk.
void CountPairs(const std::uint8_t* p, std::size_t n, std::uint32_t* pairs, ByteCounts& counts) {
  for (std::size_t i = 0; i < n; i += 16) {
    std::uint64_t a, b;
    std::memcpy(&a, p + i, sizeof a);
    std::memcpy(&b, p + i + 8, sizeof b);
    if (a == b && a == ((a >> 8) | (a << 56))) {
      counts[a & 0xFF] += 16;
      continue;
    }
    ++pairs[a & 0xFFFF];
    ++pairs[(a >> 16) & 0xFFFF];
    ++pairs[(a >> 32) & 0xFFFF];
    ++pairs[a >> 48];
    ++pairs[b & 0xFFFF];
    ++pairs[(b >> 16) & 0xFFFF];
    ++pairs[(b >> 32) & 0xFFFF];
    ++pairs[b >> 48];
  }
}

// Adds the pair table to counts and clears it. Each pair counts once for
// each of its bytes: row sums for the one in the high half of the index,
// column sums for the one in the low half.
void SumPairs(std::uint32_t* pairs, ByteCounts& counts) {
  std::uint64_t columns[256] = {};
  for (std::size_t high = 0; high < 256; ++high) {
    std::uint32_t* row = pairs + 256 * high;
    std::uint64_t sum = 0;
    for (std::size_t low = 0; low < 256; ++low) {
      sum += row[low];
      columns[low] += row[low];
      row[low] = 0;
    }
    counts[high] += sum;
  }
  for (std::size_t b = 0; b < 256; ++b) counts[b] += columns[b];
}

void CountPairs(const std::uint8_t* p, std::size_t n, ByteCounts& counts) {
  std::vector<std::uint32_t> pairs(std::size_t{1} << 16);
  while (n >= 16) {
    const std::size_t chunk = std::min(n, kCountChunk) & ~std::size_t{15};
    CountPairs(p, chunk, pairs.data(), counts);
    SumPairs(pairs.data(), counts);
    p += chunk;
    n -= chunk;
  }
  for (std::size_t i = 0; i < n; ++i) ++counts[p[i]];
}

// From this size on a member is counted in pairs: below it, making and
// summing the pair table costs more than the halved increments save.
constexpr std::size_t kPairCountFrom = std::size_t{256} << 10;

}  // namespace

void CountBytes(ByteSpan data, ByteCounts& counts) {
  if (data.size() >= kPairCountFrom)
    CountPairs(data.data(), data.size(), counts);
  else
    CountSingles(data.data(), data.size(), counts);
}

std::uint64_t CodeBitCount(const ByteCounts& counts, const CodeTable& table) {
  std::uint64_t bits = 0;
  for (std::size_t b = 0; b < 256; ++b) bits += counts[b] * table[b].bits;
  return bits;
}

std::int64_t CodedSize(const ByteCounts& memberCounts, const CodeTable& table) {
  return static_cast<std::int64_t>(CodeBitCount(memberCounts, table) / 8 + 1);
}

void ByteCounter::Add(ByteSpan data) {
  // The first bytes one at a time; once there are enough of them for the
  // pair table to pay, two at a time.
  while (!data.empty()) {
    if (counted_ >= kCountChunk) {
      SumSingles(partial_, spilled_);
      if (!pairs_.empty()) SumPairs(pairs_.data(), spilled_);
      counted_ = 0;
    }
    if (pairs_.empty() && seen_ >= kPairCountFrom / 4) pairs_.resize(std::size_t{1} << 16);
    const std::size_t chunk = std::min(data.size(), kCountChunk - counted_);
    if (pairs_.empty()) {
      CountSingles(data.data(), chunk, partial_);
    } else {
      const std::size_t whole = chunk & ~std::size_t{15};
      CountPairs(data.data(), whole, pairs_.data(), spilled_);
      for (std::size_t i = whole; i < chunk; ++i) ++spilled_[data[i]];
    }
    counted_ += chunk;
    seen_ += chunk;
    data = data.subspan(chunk);
  }
}

void ByteCounter::AddTo(ByteCounts& counts) {
  SumSingles(partial_, counts);
  if (!pairs_.empty()) SumPairs(pairs_.data(), counts);
  for (std::size_t b = 0; b < 256; ++b) counts[b] += spilled_[b];
  spilled_.fill(0);
  counted_ = 0;
}

namespace {

// Table entries: the code in the top bits, most significant bit at bit 63,
// its length in bits 0-5; the bits between are zero. A right shift by the
// bits taken so far (counts are used modulo 64, the length field of the sum
// being what counts) puts a code in place behind the ones before it. The
// length fields shift along into the low bits, where no code bit of a group
// ever lies (a group takes at most 57 bits), and are masked off once per
// group. Summing entries sums the lengths in the low 32 bits exactly, since
// a code lies at bit 32 or above.
constexpr std::uint64_t kLengthMask = 63;
constexpr unsigned kGroupLimit = 57;  // bits a group may add to the up to 7 pending

std::uint64_t Entry(std::uint64_t code, unsigned bits) { return (code << (64 - bits)) | bits; }

std::uint16_t LoadPair(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
  return v;
}

// The bit writer: `pending` bits waiting at the top of buf, below them
// zero-bits; out points at the byte they belong to.
struct Writer {
  std::uint8_t* out;
  std::uint64_t buf = 0;
  unsigned pending = 0;
};

// Appends up to 57 bits (top-aligned in w, zero below) with one 8-byte store,
// which may write up to 8 bytes past the last whole byte: later stores and
// the flush cover them.
[[gnu::always_inline]] inline void Put(Writer& wr, std::uint64_t w, unsigned bits) {
  wr.buf |= w >> wr.pending;
  const unsigned total = wr.pending + bits;
  StoreBigEndian64(wr.out, wr.buf);
  wr.out += total >> 3;
  wr.buf <<= total & 56;
  wr.pending = total & 7;
}

// Codes the member; lookups of two bytes at a time when Pairs. In the main
// loop every store stays inside the stream: every code takes at least 2
// bits, so while 64 bytes are still to be coded at least 16 bytes of the
// stream are still to come. The last bytes are coded the same way into a
// buffer on the stack, and only the stream's own bytes are copied out: with
// the flush byte when flush is 1; with none when it is 0, for codes that end
// on a byte boundary.
template <bool Pairs, unsigned G>
[[gnu::always_inline]] inline void Code(const std::uint8_t* p, std::size_t n, const std::uint64_t* entries,
                                        const std::uint64_t* bytes, std::uint8_t* out, std::size_t flush) {
  constexpr unsigned kStep = Pairs ? 2 : 1;
  constexpr unsigned kBytes = G * kStep;
  // Groups that can hold more than 57 bits are checked.
  constexpr bool kChecked = G * kStep * 16 > kGroupLimit;
  constexpr std::ptrdiff_t kTail = 64;
  const std::uint8_t* const last = p + n;
  auto lookup = [&](unsigned i) { return Pairs ? entries[LoadPair(p + 2 * i)] : entries[p[i]]; };
  auto group = [&](Writer& wr) {
    std::uint64_t e = lookup(0);
    std::uint64_t w = e, sum = e;
    for (unsigned i = 1; i < G; ++i) {
      e = lookup(i);
      w |= e >> (sum & kLengthMask);
      sum += e;
    }
    const auto bits = static_cast<std::uint32_t>(sum);
    if (kChecked && bits > kGroupLimit) [[unlikely]] {
      for (unsigned i = 0; i < kBytes; ++i) {
        const std::uint64_t b = bytes[p[i]];
        Put(wr, b & ~kLengthMask, static_cast<unsigned>(b & kLengthMask));
      }
    } else {
      Put(wr, w & ~kLengthMask, bits);
    }
    p += kBytes;
  };
  Writer wr{out};
  // The main loop runs while p <= last - 64 (compared as one pointer).
  const std::uint8_t* const stop = n >= kTail ? last - kTail + 1 : p;
  while (p < stop) group(wr);
  // Fewer than 64 bytes of at most 16 bits each, and the last store's 8.
  std::uint8_t tail[kTail * 2 + 8];
  Writer tw{tail, wr.buf, wr.pending};
  while (last - p >= kBytes) group(tw);
  for (; p < last; ++p) {
    const std::uint64_t b = bytes[*p];
    Put(tw, b & ~kLengthMask, static_cast<unsigned>(b & kLengthMask));
  }
  // The flush byte: the last bits at the top, zero-bits below; 00 when the
  // codes ended on a byte boundary. It stays in the buffer unless asked for.
  *tw.out = static_cast<std::uint8_t>(tw.buf >> 56);
  std::memcpy(wr.out, tail, static_cast<std::size_t>(tw.out - tail) + flush);
}

using Kernel = void (*)(const std::uint8_t*, std::size_t, const std::uint64_t*, const std::uint64_t*, std::uint8_t*,
                        std::size_t);

template <bool Pairs, unsigned G>
void CodeBase(const std::uint8_t* p, std::size_t n, const std::uint64_t* entries, const std::uint64_t* bytes,
              std::uint8_t* out, std::size_t flush) {
  Code<Pairs, G>(p, n, entries, bytes, out, flush);
}

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHaveBmi2Build = true;
// The same loop built for processors with BMI2: shifts by a count in any
// register, leaving the flags alone.
template <bool Pairs, unsigned G>
[[gnu::target("bmi2")]] void CodeBmi2(const std::uint8_t* p, std::size_t n, const std::uint64_t* entries,
                                      const std::uint64_t* bytes, std::uint8_t* out, std::size_t flush) {
  Code<Pairs, G>(p, n, entries, bytes, out, flush);
}
bool CpuHasBmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2");
}
#else
constexpr bool kHaveBmi2Build = false;
template <bool Pairs, unsigned G>
void CodeBmi2(const std::uint8_t* p, std::size_t n, const std::uint64_t* entries, const std::uint64_t* bytes,
              std::uint8_t* out, std::size_t flush) {
  Code<Pairs, G>(p, n, entries, bytes, out, flush);
}
bool CpuHasBmi2() { return false; }
#endif

// The loops by build, kind and lookups per store: kByteKernels[bmi2][lookups - 1].
template <bool Bmi2, bool Pairs, std::size_t... I>
constexpr std::array<Kernel, sizeof...(I)> Kernels(std::index_sequence<I...>) {
  if constexpr (Bmi2)
    return {&CodeBmi2<Pairs, I + 1>...};
  else
    return {&CodeBase<Pairs, I + 1>...};
}
template <bool Pairs, std::size_t N>
constexpr std::array<std::array<Kernel, N>, 2> kKernels = {Kernels<false, Pairs>(std::make_index_sequence<N>()),
                                                          Kernels<true, Pairs>(std::make_index_sequence<N>())};
constexpr auto& kByteKernels = kKernels<false, StreamCoder::kMaxByteLookups>;
constexpr auto& kPairKernels = kKernels<true, StreamCoder::kMaxPairLookups>;

}  // namespace

StreamCoder::StreamCoder(const CodeTable& table, bool withPairs) : table_(table), bmi2_(CpuHasBmi2()) {
  for (std::size_t b = 0; b < 256; ++b) {
    bits_[b] = static_cast<std::uint8_t>(table[b].bits);
    byteEntries_[b] = Entry(table[b].code, table[b].bits);
  }
  if (!withPairs) return;
  pairEntries_.resize(std::size_t{1} << 16);
  pairBits_.resize(std::size_t{1} << 16);
  for (std::size_t second = 0; second < 256; ++second) {
    const LiteralCode s = table[second];
    std::uint64_t* row = pairEntries_.data() + 256 * second;
    for (std::size_t first = 0; first < 256; ++first) {
      const LiteralCode f = table[first];
      row[first] = Entry((std::uint64_t{f.code} << s.bits) | s.code, f.bits + s.bits);
      pairBits_[256 * second + first] = static_cast<std::uint8_t>(f.bits + s.bits);
    }
  }
}

std::vector<StreamPlan> StreamCoder::Plans() const {
  std::vector<StreamPlan> plans;
  for (int bmi2 = 0; bmi2 <= (bmi2_ && kHaveBmi2Build ? 1 : 0); ++bmi2) {
    for (unsigned g = 1; g <= kMaxByteLookups; ++g) plans.push_back({static_cast<std::uint8_t>(g), false, bmi2 == 1});
    if (pairEntries_.empty()) continue;
    for (unsigned g = 1; g <= kMaxPairLookups; ++g) plans.push_back({static_cast<std::uint8_t>(g), true, bmi2 == 1});
  }
  return plans;
}

StreamPlan StreamCoder::PlanFor(const ByteCounts& counts) const {
  // The share of bytes per code length, in units of 2 bits (1 to 8).
  double share[9] = {};
  double total = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    share[table_[b].bits / 2] += static_cast<double>(counts[b]);
    total += static_cast<double>(counts[b]);
  }
  if (total == 0) return {3, false, bmi2_};
  for (double& s : share) s /= total;
  // fits[m]: the chance that m bytes in a row take at most 57 bits (28
  // units), taking bytes as independent.
  constexpr unsigned kUnits = kGroupLimit / 2;
  constexpr unsigned kMaxBytes = 2 * kMaxPairLookups;
  double fits[kMaxBytes + 1];
  double dist[kUnits + 1] = {1.0};
  fits[0] = 1.0;
  for (unsigned m = 1; m <= kMaxBytes; ++m) {
    double next[kUnits + 1] = {};
    for (unsigned u = 0; u <= kUnits; ++u) {
      if (dist[u] == 0) continue;
      for (unsigned len = 1; len <= 8 && u + len <= kUnits; ++len) next[u + len] += dist[u] * share[len];
    }
    std::copy(next, next + kUnits + 1, dist);
    fits[m] = 0;
    for (double d : dist) fits[m] += d;
  }
  // The pair entries in use: about 2^(2H) of them for H bits of entropy a
  // byte. Beyond the first-level cache (4096 entries) each pair lookup
  // waits longer.
  double entropy = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    if (counts[b] == 0) continue;
    const double q = static_cast<double>(counts[b]) / total;
    entropy -= q * std::log2(q);
  }
  const double pairLookup = 1.5 + 1.5 * std::clamp(entropy - 6.0, 0.0, 1.0);
  // Rough cycles per group: a store and its bookkeeping, each lookup, and a
  // group that does not fit, coded byte by byte after a mispredicted branch.
  auto cost = [&](unsigned lookups, bool pairs) {
    const unsigned bytes = lookups * (pairs ? 2 : 1);
    const double overflow = bytes * 16 > kGroupLimit ? 1.0 - fits[bytes] : 0.0;
    const double group = pairs ? 3.3 + pairLookup * lookups : 4.0 + 1.0 * lookups;
    return (group + overflow * (20.0 + 2.5 * bytes)) / bytes;
  };
  StreamPlan best{3, false, bmi2_};
  double bestCost = cost(3, false);
  for (unsigned g = 1; g <= kMaxByteLookups; ++g)
    if (cost(g, false) < bestCost) bestCost = cost(g, false), best = {static_cast<std::uint8_t>(g), false, bmi2_};
  if (!pairEntries_.empty())
    for (unsigned g = 1; g <= kMaxPairLookups; ++g)
      if (cost(g, true) < bestCost) bestCost = cost(g, true), best = {static_cast<std::uint8_t>(g), true, bmi2_};
  return best;
}

std::int64_t StreamCoder::CodedSize(ByteSpan member) const {
  // Two sums, so that the additions do not wait on each other; with the
  // pair table two bytes a lookup.
  std::uint64_t sum[2] = {};
  const std::uint8_t* p = member.data();
  const std::size_t n = member.size();
  std::size_t i = 0;
  if (!pairBits_.empty()) {
    const std::uint8_t* const pairs = pairBits_.data();
    for (; i + 4 <= n; i += 4) {
      sum[0] += pairs[LoadPair(p + i)];
      sum[1] += pairs[LoadPair(p + i + 2)];
    }
  }
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    sum[0] += bits_[w & 0xFF] + bits_[(w >> 16) & 0xFF] + bits_[(w >> 32) & 0xFF] + bits_[(w >> 48) & 0xFF];
    sum[1] += bits_[(w >> 8) & 0xFF] + bits_[(w >> 24) & 0xFF] + bits_[(w >> 40) & 0xFF] + bits_[w >> 56];
  }
  for (; i < n; ++i) sum[0] += bits_[p[i]];
  return static_cast<std::int64_t>((sum[0] + sum[1]) / 8 + 1);
}

void StreamCoder::Encode(ByteSpan member, const StreamPlan& plan, std::uint8_t* out) const {
  Run(member, plan, out, 1);
}

void StreamCoder::EncodeAligned(ByteSpan bytes, const StreamPlan& plan, std::uint8_t* out) const {
  Run(bytes, plan, out, 0);
}

void StreamCoder::Run(ByteSpan bytes, const StreamPlan& plan, std::uint8_t* out, std::size_t flush) const {
  const bool pairs = plan.pairs && !pairEntries_.empty();
  const unsigned most = pairs ? kMaxPairLookups : kMaxByteLookups;
  const unsigned lookups = std::clamp<unsigned>(plan.lookups, 1, most);
  const std::size_t build = plan.bmi2 && bmi2_ ? 1 : 0;
  const Kernel kernel = pairs ? kPairKernels[build][lookups - 1] : kByteKernels[build][lookups - 1];
  kernel(bytes.data(), bytes.size(), pairs ? pairEntries_.data() : byteEntries_.data(), byteEntries_.data(), out,
         flush);
}

}  // namespace zorvik::ls11
