/*
 * Builds benchmark inputs as plain members paired with an archive of them. Two of the builders
 * hand their members to the codec's encoder. The copy-heavy one writes each member's coded stream
 * beside its plain bytes and joins the streams under a header it lays out itself, so the two must
 * stay in step symbol by symbol. Generated sets use fixed seeds, so the order of the random draws
 * is part of the data: adding or moving a draw changes every byte after it.
 */
#include "bench_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace zorvik::bench {
namespace {

// Bits of the literal code of symbol s: 2k with k = floor(log2(s + 2)).
double CodeBits(unsigned s) { return 2.0 * (std::bit_width(s + 2) - 1); }

// A geometric distribution over the 256 symbols with mean code length target.
std::vector<double> SymbolWeights(double target) {
  // The mean rises with r, from about 2 bits near r = 0 to about 12.1 at r = 1, so the bisection
  // below can home in on it. A target outside that range ends at the nearer limit.
  auto meanBits = [](double r) {
    double w = 1, sum = 0, bits = 0;
    for (unsigned s = 0; s < 256; ++s, w *= r) sum += w, bits += w * CodeBits(s);
    return bits / sum;
  };
  double lo = 1e-9, hi = 1.0;
  for (int i = 0; i < 100; ++i) {
    const double mid = (lo + hi) / 2;
    (meanBits(mid) < target ? lo : hi) = mid;
  }
  std::vector<double> weights(256);
  double w = 1;
  for (double& x : weights) x = w, w *= lo;
  return weights;
}

// Writes values in the stream's variable-length code.
class ValueWriter {
 public:
  void Put(std::uint32_t v) {
    // The prefix is k - 1 ones and a zero, and k more bits give the offset within the group. For v
    // = 5, k is 2, the prefix is 10 and the offset 5 - 2 = 3 is 11, so 1011 is written.
    const unsigned k = static_cast<unsigned>(std::bit_width(v + 2)) - 1;
    PutBits((1u << k) - 2, k);
    PutBits(v - ((1u << k) - 2), k);
  }
  ByteArray Finish() {
    ByteArray out = bytes_;
    // Left-aligns the pending bits and pads with zeros: 1011 becomes 0xB0. On a byte boundary this
    // still appends one zero byte.
    out.push_back(static_cast<std::uint8_t>(acc_ << (8 - n_)));
    return out;
  }

 private:
  void PutBits(std::uint32_t bits, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((bits >> i) & 1));
      if (++n_ == 8) bytes_.push_back(acc_), acc_ = 0, n_ = 0;
    }
  }
  ByteArray bytes_;
  std::uint8_t acc_ = 0;
  unsigned n_ = 0;
};

void PutBigEndian(ByteArray& a, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) a[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

ByteArray Assemble(const std::vector<ByteArray>& streams, const MemberList& members) {
  const std::size_t n = streams.size();
  // Entries of 12 bytes start at 272, so the last four bytes of this size stay zero after the
  // final entry. With two streams the header takes 300 bytes, which is also the first stream's
  // offset.
  ByteArray archive(276 + 12 * n, 0);
  archive[0] = 'L', archive[1] = 'S', archive[2] = '1', archive[3] = '1';
  // An identity table: symbol i stands for byte i, which lets CopyHeavyData use its literals as
  // both.
  for (int i = 0; i < 256; ++i) archive[16 + i] = static_cast<std::uint8_t>(i);
  std::size_t offset = archive.size();
  for (std::size_t i = 0; i < n; ++i) {
    PutBigEndian(archive, 272 + 12 * i, static_cast<std::uint32_t>(streams[i].size()));
    PutBigEndian(archive, 276 + 12 * i, static_cast<std::uint32_t>(members[i].Data.size()));
    PutBigEndian(archive, 280 + 12 * i, static_cast<std::uint32_t>(offset));
    offset += streams[i].size();
  }
  for (const ByteArray& s : streams) archive.insert(archive.end(), s.begin(), s.end());
  return archive;
}

}  // namespace

MemberData AsReadMember(ByteArray bytes) {
  if (bytes.size() < ByteArray::allocator_type::kHugeFrom) return MemberData{std::move(bytes)};
  ByteArray read(bytes.size());
  AdviseLargePages(read);
  // Both buffers are alive during the copy, so a large member briefly needs twice its size.
  std::copy(bytes.begin(), bytes.end(), read.begin());
  return MemberData{std::move(read)};
}

DataSet LiteralData(double bitsPerByte, std::size_t bytes, std::size_t memberCount) {
  std::mt19937_64 rng(42);
  const std::vector<double> weights = SymbolWeights(bitsPerByte);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  // A fixed shuffle of byte values, so that the plain bytes are not the symbols.
  std::vector<std::uint8_t> valueOf(256);
  // 167 is odd, so the product modulo 256 hits each byte value once: 0, 1, 2 map to 13, 180, 91.
  for (int i = 0; i < 256; ++i) valueOf[i] = static_cast<std::uint8_t>(i * 167 + 13);
  DataSet set;
  char name[64];
  std::snprintf(name, sizeof name, "literal-%.0fbit", bitsPerByte);
  set.name = name;
  // memberCount must not be zero. The remainder is dropped: 10 bytes in 3 members gives 9.
  const std::size_t each = bytes / memberCount;
  for (std::size_t m = 0; m < memberCount; ++m) {
    ByteArray data(each);
    for (auto& b : data) b = valueOf[static_cast<std::size_t>(pick(rng))];
    set.members.push_back(AsReadMember(std::move(data)));
  }
  set.plainBytes = each * memberCount;
  clsLS11 codec;
  set.archive = codec.EncodeLS11(set.members);
  return set;
}

DataSet CopyHeavyData(std::size_t bytes, std::size_t memberCount) {
  std::mt19937_64 rng(7);
  DataSet set;
  set.name = "copy-heavy";
  std::vector<ByteArray> streams;
  const std::size_t each = bytes / memberCount;
  for (std::size_t m = 0; m < memberCount; ++m) {
    ValueWriter w;
    ByteArray plain;
    plain.reserve(each);
    while (plain.size() < each) {
      // Mostly copies of 8 to 72 symbols from up to 4 KiB back, a few literals.
      if (plain.size() < 16 || rng() % 8 == 0) {
        const auto s = static_cast<std::uint8_t>(rng() % 24);
        w.Put(s);
        plain.push_back(s);
        continue;
      }
      const std::size_t distance = 1 + rng() % std::min<std::size_t>(plain.size(), 4096);
      const std::size_t length = std::min<std::size_t>(8 + rng() % 64, each - plain.size());
      // Near the member's end the length is cut to what is left. Lengths are stored less 3, so a
      // shorter one would wrap around and goes out as a literal instead.
      if (length < 3) {
        const auto s = static_cast<std::uint8_t>(rng() % 24);
        w.Put(s);
        plain.push_back(s);
        continue;
      }
      // Values below 256 are literals, so distance 1 is written as 257.
      w.Put(static_cast<std::uint32_t>(256 + distance));
      w.Put(static_cast<std::uint32_t>(length - 3));
      // Goes byte by byte because source and target may overlap: with distance 2, AB grows to
      // ABABAB.
      for (std::size_t i = 0; i < length; ++i) plain.push_back(plain[plain.size() - distance]);
    }
    streams.push_back(w.Finish());
    set.members.push_back(AsReadMember(std::move(plain)));
  }
  set.plainBytes = each * memberCount;
  set.archive = Assemble(streams, set.members);
  return set;
}

DataSet RealData(std::size_t maxBytes) {
  DataSet set;
  set.name = "shared-libs";
  const char* candidates[] = {
      "/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6", "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6",
      "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",     "/usr/lib/x86_64-linux-gnu/libc.so.6",
      "/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6",     "/usr/bin/cmake",
  };
  for (const char* path : candidates) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    ByteArray data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) continue;
    // Cuts the last file to fit, so plainBytes never passes maxBytes and the subtraction cannot
    // wrap.
    if (set.plainBytes + data.size() > maxBytes) data.resize(maxBytes - set.plainBytes);
    set.plainBytes += data.size();
    set.members.push_back(AsReadMember(std::move(data)));
    if (set.plainBytes >= maxBytes) break;
  }
  if (!set.members.empty()) {
    clsLS11 codec;
    set.archive = codec.EncodeLS11(set.members);
  }
  return set;
}

}  // namespace zorvik::bench
