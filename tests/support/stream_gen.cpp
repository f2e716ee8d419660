#include "stream_gen.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <numeric>

#include "base/endian.h"
namespace zorvik::gen {
namespace {

// Valid streams stay below this many symbols, so that a step-by-step model
// decodes thousands of them in well under a second.
constexpr std::size_t kSymbolLimit = 100000;

}  // namespace

// ---- StreamWriter -------------------------------------------------------------

StreamWriter& StreamWriter::Bits(std::uint64_t bits, unsigned count) {
  assert(count <= 64);
  for (unsigned i = count; i-- > 0;) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((bits >> i) & 1u) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80u >> (bitCount_ % 8)));
    ++bitCount_;
  }
  return *this;
}

StreamWriter& StreamWriter::Ones(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Bits(1, 1);
  return *this;
}

StreamWriter& StreamWriter::Code(unsigned k, std::uint64_t suffix) {
  assert(k >= 1);
  Ones(k - 1);
  Bits(0, 1);
  if (k > 64) Bits(0, k - 64);  // suffixes wider than 64 bits carry leading zeros
  return Bits(suffix, std::min(k, 64u));
}

StreamWriter& StreamWriter::Value(std::uint64_t v) {
  const unsigned k = static_cast<unsigned>(std::bit_width(v + 2)) - 1;
  return Code(k, v - ((std::uint64_t{1} << k) - 2));
}

StreamWriter& StreamWriter::Copy(std::uint64_t distance, std::uint64_t lengthValue) {
  Value(256 + distance);
  return Value(lengthValue);
}

ByteArray StreamWriter::Flushed() const {
  ByteArray out = bytes_;
  if (bitCount_ % 8 == 0) out.push_back(0);
  return out;
}

ByteArray Bytes(std::initializer_list<int> values) {
  ByteArray out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

MemberList Members(std::initializer_list<ByteArray> members) {
  MemberList list;
  for (const ByteArray& m : members) list.push_back(MemberData{m});
  return list;
}

ByteArray LiteralStream(std::initializer_list<unsigned> symbols) {
  StreamWriter w;
  for (unsigned s : symbols) w.Literal(s);
  return w.Flushed();
}

// ---- StreamGenerator ------------------------------------------------------------

void StreamGenerator::Tokens(StreamWriter& w, ByteArray& symbols, std::size_t count) {
  for (std::size_t t = 0; t < count; ++t) {
    const std::uint64_t r = Below(100);
    if (symbols.empty() || r < 45) {
      const unsigned s = static_cast<unsigned>(Chance(0.6) ? Below(8) : Chance(0.7) ? Below(64) : Below(256));
      w.Literal(s);
      symbols.push_back(static_cast<std::uint8_t>(s));
    } else if (r < 50) {
      w.NoOp();
    } else {
      const std::uint64_t n = symbols.size();
      const std::uint64_t pick = Below(10);
      const std::uint64_t distance = pick < 3 ? 1 : pick < 6 ? 1 + Below(std::min<std::uint64_t>(n, 8)) : 1 + Below(n);
      const std::uint64_t shape = Below(10);
      std::uint64_t lengthValue = shape < 6 ? Below(8) : shape < 8 ? Below(64) : shape < 9 ? 250 + Below(60) : Below(2000);
      if (n + lengthValue + 3 > kSymbolLimit) lengthValue = Below(8);
      w.Copy(distance, lengthValue);
      for (std::uint64_t i = 0; i < lengthValue + 3; ++i) symbols.push_back(symbols[symbols.size() - distance]);
    }
  }
}

GeneratedStream StreamGenerator::Valid(std::size_t maxTokens) {
  GeneratedStream g;
  g.known = true;
  StreamWriter w;
  Tokens(w, g.symbols, Below(maxTokens + 1));
  const std::size_t padBits = (8 - w.BitCount() % 8) % 8;
  switch (Below(4)) {
    case 0:  // zero-bits to the end of the byte
      g.bytes = w.Bytes();
      g.symbols.insert(g.symbols.end(), padBits / 2, 0);
      break;
    case 1:  // as the encoder ends a stream
      g.bytes = w.Flushed();
      g.symbols.insert(g.symbols.end(), padBits / 2 + (padBits == 0 ? 4 : 0), 0);
      break;
    case 2: {  // whole 00 bytes after the padding
      const std::size_t extra = 1 + Below(3);
      g.bytes = w.Bytes();
      g.bytes.insert(g.bytes.end(), extra, 0);
      g.symbols.insert(g.symbols.end(), padBits / 2 + 4 * extra, 0);
      break;
    }
    default: {  // a last token cut off at a byte boundary
      if (Chance(0.4)) w.Value(256 + Below(4000));  // a whole distance; its length is cut
      const std::size_t start = w.BitCount();
      w.Value(14 + Below(Chance(0.5) ? 242 : 8000));  // 8 bits or more: always crosses a boundary
      const std::size_t keep = (w.BitCount() - 1) / 8;  // drop the byte that holds its last bit
      assert(keep * 8 >= start);
      (void)start;
      g.bytes = w.Bytes();
      g.bytes.resize(keep);
      break;
    }
  }
  return g;
}

GeneratedStream StreamGenerator::NearValid() {
  GeneratedStream g;
  StreamWriter w;
  ByteArray symbols;
  switch (Below(12)) {
    case 0:  // one bit flipped
      g.bytes = Valid(24).bytes;
      if (!g.bytes.empty()) g.bytes[Below(g.bytes.size())] ^= static_cast<std::uint8_t>(1u << Below(8));
      return g;
    case 1:  // cut anywhere
      g.bytes = Valid(24).bytes;
      g.bytes.resize(Below(g.bytes.size() + 1));
      return g;
    case 2: {  // garbage after the stream
      g.bytes = Valid(24).bytes;
      for (std::uint64_t i = 1 + Below(8); i > 0; --i) g.bytes.push_back(static_cast<std::uint8_t>(Below(256)));
      return g;
    }
    case 3:  // a copy before the first symbol
      if (Chance(0.5)) w.NoOp();
      w.Copy(1 + Below(3), Below(5));
      Tokens(w, symbols, Below(8));
      break;
    case 4:  // a distance beyond the symbols produced
      Tokens(w, symbols, 1 + Below(16));
      w.Copy(symbols.size() + 1 + Below(4), Below(5));
      Tokens(w, symbols, Below(4));
      break;
    case 5:  // a prefix of 30 to 40 one-bits: k of 31 and beyond
      Tokens(w, symbols, Below(8));
      w.Ones(30 + Below(11)).Bits(0, 1).Bits(rng_(), static_cast<unsigned>(Below(65)));
      break;
    case 6:  // a prefix of about 255 one-bits, its zero-bit found or not
      Tokens(w, symbols, Below(4));
      w.Ones(250 + Below(12));
      if (Chance(0.7)) w.Bits(0, 1).Bits(rng_(), 16);
      break;
    case 7:  // k = 31: values from 2^31 - 2 up, most above 2^31 - 1
      Tokens(w, symbols, 1 + Below(8));
      if (Chance(0.5)) w.Value(256 + 1);  // as a length value
      w.Code(31, Chance(0.3) ? Below(2) : 2 + Below((std::uint64_t{1} << 31) - 2));
      Tokens(w, symbols, Below(4));
      break;
    case 8:  // a length value whose length passes 2^31 - 1
      Tokens(w, symbols, 1 + Below(8));
      w.Copy(1, 2147483645 + Below(3));
      break;
    case 9:  // nothing that yields a symbol
      switch (Below(4)) {
        case 0: break;  // the empty stream
        case 1: w.NoOp().NoOp(); break;
        case 2: w.Value(256 + 1 + Below(100)); break;  // a distance and nothing after
        default: w.Ones(8 * (1 + Below(4))); break;   // 0xFF bytes
      }
      g.bytes = w.Bytes();
      return g;
    case 10:  // random bytes
      for (std::uint64_t i = Below(33); i > 0; --i) g.bytes.push_back(static_cast<std::uint8_t>(Below(256)));
      return g;
    default:  // a long copy with a 26- to 32-bit length code
      Tokens(w, symbols, 1 + Below(8));
      w.Copy(1 + Below(symbols.size()), (std::uint64_t{1} << 12) + Below(std::uint64_t{1} << 16));
      Tokens(w, symbols, Below(4));
      break;
  }
  g.bytes = w.Bytes();
  return g;
}

GeneratedStream StreamGenerator::Any() { return Chance(0.5) ? Valid() : NearValid(); }

ByteArray StreamGenerator::Archive() {
  ArchiveImage image;
  if (Chance(0.3))
    for (std::uint8_t& b : image.dict) b = static_cast<std::uint8_t>(Below(Chance(0.5) ? 4 : 256));
  const std::size_t n = 1 + Below(6);
  image.entries.resize(n);
  std::vector<GeneratedStream> streams(n);
  for (std::size_t i = 0; i < n; ++i) {
    streams[i] = Chance(0.8) ? Valid() : NearValid();
    const std::uint64_t symbols = streams[i].known ? streams[i].symbols.size() : Below(40);
    const std::uint64_t shape = Below(8);
    const std::uint64_t decSize = shape == 0 ? 0 : shape == 1 ? symbols + Below(9) : shape == 2 ? Below(symbols + 1) : symbols;
    image.entries[i].encSize = static_cast<std::uint32_t>(streams[i].bytes.size());
    image.entries[i].decSize = static_cast<std::uint32_t>(decSize);
  }
  // Entry 0's offset sizes the table, so its stream starts the data area;
  // the rest follow in a shuffled order, some with a gap before them.
  std::vector<std::size_t> order(n - 1);
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), rng_);
  order.insert(order.begin(), 0);
  std::size_t at = image.DataStart();
  for (std::size_t i : order) {
    if (i != 0 && Chance(0.2)) {
      ByteArray gap(1 + Below(16));
      for (std::uint8_t& b : gap) b = static_cast<std::uint8_t>(Below(256));
      image.Place(at, gap);
      at += gap.size();
    }
    image.entries[i].offset = static_cast<std::uint32_t>(at);
    image.Place(at, streams[i].bytes);
    at += streams[i].bytes.size();
  }
  // Some entries read another's stream, or part of it, or the header.
  for (std::size_t i = 1; i < n; ++i) {
    if (!Chance(0.15)) continue;
    const RawEntry& other = image.entries[Below(n)];
    const std::uint32_t skip = static_cast<std::uint32_t>(Below(other.encSize + 1));
    image.entries[i].offset = Chance(0.2) ? static_cast<std::uint32_t>(Below(272)) : other.offset + skip;
    image.entries[i].encSize = Chance(0.2) ? static_cast<std::uint32_t>(Below(8)) : other.encSize - skip;
  }
  if (Chance(0.3)) {
    ByteArray tail(1 + Below(16));
    for (std::uint8_t& b : tail) b = static_cast<std::uint8_t>(Below(256));
    image.Place(at, tail);
  }
  if (Chance(0.15)) {  // a table field at a boundary
    static constexpr std::uint32_t kValues[] = {0, 1, 276, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
    RawEntry& e = image.entries[Below(n)];
    std::uint32_t* fields[] = {&e.encSize, &e.decSize, &e.offset};
    std::uint32_t* field = fields[Below(3)];
    *field = Chance(0.8) ? kValues[Below(std::size(kValues))] : static_cast<std::uint32_t>(at + Below(8));
    if (field == &e.decSize && *field == 0x7FFFFFFF) *field = 0x80000000;  // not a 2 GiB member in every test run
  }
  ByteArray bytes = image.Bytes();
  if (Chance(0.05)) {  // entry 0's offset moved: a table of another size
    static constexpr int kShifts[] = {-12, -4, -1, 1, 4, 12};
    const std::uint32_t f = image.entries[0].offset + static_cast<std::uint32_t>(kShifts[Below(std::size(kShifts))]);
    StoreBigEndian32(bytes.data() + 280, f);
  }
  if (Chance(0.05)) bytes.resize(Below(bytes.size() + 1));  // cut short anywhere
  return bytes;
}

// ---- Archives -------------------------------------------------------------------

ls11::Dictionary IdentityDictionary() {
  ls11::Dictionary dict;
  std::iota(dict.begin(), dict.end(), 0);
  return dict;
}

void ArchiveImage::Place(std::size_t offset, ByteSpan bytes) { placed_.emplace_back(offset, ToByteArray(bytes)); }

ByteArray ArchiveImage::Bytes() const {
  std::size_t size = DataStart();
  for (const auto& [offset, bytes] : placed_) size = std::max(size, offset + bytes.size());
  ByteArray out(size, 0);
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(dict.begin(), dict.end(), out.begin() + 16);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* p = out.data() + 272 + 12 * i;
    StoreBigEndian32(p, entries[i].encSize);
    StoreBigEndian32(p + 4, entries[i].decSize);
    StoreBigEndian32(p + 8, entries[i].offset);
  }
  std::copy(tableEnd.begin(), tableEnd.end(), out.begin() + static_cast<std::ptrdiff_t>(DataStart() - 4));
  for (const auto& [offset, bytes] : placed_)
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  return out;
}

ByteArray LayOut(const ls11::Dictionary& dict, const std::vector<MemberStream>& members) {
  ArchiveImage image;
  image.dict = dict;
  image.entries.resize(members.size());
  std::size_t offset = image.DataStart();
  for (std::size_t i = 0; i < members.size(); ++i) {
    image.entries[i] = RawEntry{static_cast<std::uint32_t>(members[i].stream.size()), members[i].decSize,
                                static_cast<std::uint32_t>(offset)};
    image.Place(offset, members[i].stream);
    offset += members[i].stream.size();
  }
  return image.Bytes();
}

ByteArray BombArchive(std::size_t count, std::uint32_t decSize) {
  StreamWriter w;
  w.Literal(7).Copy(1, decSize - 4);  // 1 byte, then a copy of decSize - 1
  return LayOut(IdentityDictionary(), std::vector<MemberStream>(count, MemberStream{w.Bytes(), decSize}));
}

ByteArray ReferenceArchive(const MemberList& members) {
  std::array<std::uint64_t, 256> count{};
  for (const MemberData& m : members)
    for (std::uint8_t b : m.Data) ++count[b];
  std::array<std::uint8_t, 256> order;
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });
  ls11::Dictionary dict;
  std::array<unsigned, 256> symbolOf{};
  for (unsigned s = 0; s < 256; ++s) {
    dict[s] = order[s];
    symbolOf[order[s]] = s;
  }
  std::vector<MemberStream> streams;
  for (const MemberData& m : members) {
    StreamWriter w;
    for (std::uint8_t b : m.Data) w.Literal(symbolOf[b]);
    streams.push_back(MemberStream{w.Flushed(), static_cast<std::uint32_t>(m.Data.size())});
  }
  return LayOut(dict, streams);
}

}  // namespace zorvik::gen
