/*
 * Decodes LS11 streams and archives into outcomes, and separately counts the tokens of one stream.
 * Each decoding entry point builds a fresh Model and calls it through Run, which turns the model's
 * private exceptions into a failed or refused Outcome. For an archive the dictionary is read
 * first, then the position table; each member's stream is then cut out, decoded to symbols, mapped
 * through the dictionary and sized. ProcName is the state that ties failures to procedures, so the
 * order of calls decides what a failure reports. Stats shares none of this: it has its own bit
 * reader and ends quietly where the model would fail.
 */
#include "ls11_model.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <vector>

namespace zorvik::model {
namespace {

// Held in 64 bits so that range checks compare wide sums against them without wrapping.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Thrown inside the model; the name is taken from ProcName where it is caught.
struct Raised {
  FailureKind kind;
};
// Thrown when a cap would be passed; it carries nothing because a refusal names no procedure.
struct Refusal {};

class Model {
 public:
  explicit Model(std::size_t cap) : cap_(cap) { Sub_InitWeylVal(); }

  // Set on entry to the named procedures and not restored when they return, so a failure in a
  // caller's later step carries the name of the callee that ran last. The unnamed helpers (At,
  // AddInt32, SizeTo and the like) leave it alone; setting it there would change the reported
  // names.
  std::string ProcName;

  // ---- Archive reading ----

  MemberList DecodeLS11(ByteSpan archive) {
    ProcName = "DecodeLS11";
    Sub_SetHeaderDict(archive);
    Sub_SetHeaderPos(archive);
    MemberList result;
    // Cutting out a stream sets no name of its own: running off the archive is reported under
    // Sub_SetHeaderPos for the first entry and under Fnc_DecodeDictVal for a later one.
    for (const PosEntry& e : PosList) {
      // The stream is cut out byte by byte; a stored size of 0 reads nothing.
      ByteArray stream;
      for (std::int32_t p = 0; p < e.EncSize; ++p) stream.push_back(At(archive, AddInt32(e.Offset, p)));
      const ByteArray symbols = Fnc_DecodeLS11(stream);
      ByteArray plain = Fnc_DecodeDictVal(symbols, e.DecSize == 0);
      // Sizing comes last, so a failure in decoding wins over a refusal for the decoded size.
      SizeTo(plain, e.DecSize);
      result.push_back(MemberData{plain});
    }
    return result;
  }

  void Sub_SetHeaderDict(ByteSpan archive) {
    ProcName = "Sub_SetHeaderDict";
    for (std::int64_t i = 0; i <= 255; ++i) HeaderDict[static_cast<std::size_t>(i)] = At(archive, 16 + i);
  }

  void Sub_SetHeaderPos(ByteSpan archive) {
    ProcName = "Sub_SetHeaderPos";
    const double f = GFnc_GetDword(At(archive, 283), At(archive, 282), At(archive, 281), At(archive, 280));
    // Entry 0's offset marks the end of the table plus 4 closing bytes, so last is the table's
    // final index: an offset of 288 gives 11, one entry of 12 bytes. The 1 is taken off before the
    // conversion, so an offset of 2147483648 still converts here.
    const std::int32_t last = ToInt32(f - 1) - 272 - 4;
    // An entry-0 offset of 276 or less leaves a table of no bytes or fewer.
    if (last < 0) Fail(FailureKind::IndexOutOfRange);
    // The copy below fails at the first byte past the archive; found before
    // the array is made, so that a huge F allocates nothing.
    if (272 + std::int64_t{last} >= static_cast<std::int64_t>(archive.size())) Fail(FailureKind::IndexOutOfRange);
    HeaderPos.assign(static_cast<std::size_t>(last) + 1, 0);
    for (std::int64_t i = 0; i <= last; ++i) HeaderPos[static_cast<std::size_t>(i)] = At(archive, 272 + i);
    PosList.clear();
    // A table that is no multiple of 12 bytes fails in its last, partial entry: an offset of 289
    // gives 13 bytes, and the second entry then asks for HeaderPos[15].
    for (std::int64_t i = 0; i <= last; i += 12) {
      PosList.resize(static_cast<std::size_t>(i / 12) + 1);
      PosEntry& e = PosList.back();
      e.EncSize = ReadField(i);
      e.DecSize = ReadField(i + 4);
      e.Offset = ReadField(i + 8);
    }
  }

  // ---- Member decompression ----

  ByteArray Fnc_DecodeLS11(const ByteArray& stream) {
    // A value may straddle bytes, so codeLength, base, suffix and prefixWanted outlive the byte
    // loop, while the inner loop runs until the current byte has no bits left. A value or a
    // distance still incomplete when the stream ends is dropped without a failure.
    ProcName = "Fnc_DecodeLS11";
    OutCnt = 0;
    OutData.clear();
    std::uint8_t current = 0;
    std::uint8_t bitsLeft = 0;
    std::uint8_t codeLength = 0;
    std::int32_t base = 0;
    std::int32_t suffix = 0;
    bool prefixWanted = true;
    std::int32_t pendingDistance = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      current = stream[i];
      bitsLeft = 8;
      for (;;) {
        if (prefixWanted) {
          if (!Fnc_GetWeylVal(current, bitsLeft, codeLength, base)) break;
          prefixWanted = false;
          suffix = 0;
        }
        if (!Fnc_GetPosVal(current, bitsLeft, codeLength, suffix)) break;
        // A code length of 31 has base 2147483646, so suffixes 0 and 1 fit and 2 raises Overflow,
        // reported under Fnc_GetPosVal.
        const std::int32_t v = AddInt32(base, suffix);
        // A value of 256 leaves pendingDistance at 0, so it does nothing and the next value is
        // read afresh. After a real distance the next value is a length even when it is 256 or
        // more.
        if (pendingDistance == 0 && v >= 256) {
          pendingDistance = v - 256;
        } else if (pendingDistance == 0) {
          Sub_PutNoDictVal(v);
        } else {
          Sub_PutDictVal(pendingDistance, v);
          pendingDistance = 0;
        }
        prefixWanted = true;
      }
    }
    ByteArray result(OutData.begin(), OutData.begin() + OutCnt);
    OutData.clear();
    return result;
  }

  // Counts the one-bits of a prefix and its closing zero-bit into codeLength, which is 0 when a
  // new prefix starts and keeps the partial count when the byte runs out.
  bool Fnc_GetWeylVal(std::uint8_t& current, std::uint8_t& bitsLeft, std::uint8_t& codeLength, std::int32_t& base) {
    ProcName = "Fnc_GetWeylVal";
    bool found = false;
    std::uint8_t n = 0;
    while (bitsLeft > 0 && n < 8) {
      --bitsLeft;
      ++n;
      const unsigned bit = current >> 7;
      current = static_cast<std::uint8_t>(current << 1);
      if (bit == 0) {
        found = true;
        break;
      }
    }
    // Added before the test for the zero-bit, so endless one-bits fail too: from a byte boundary,
    // the 32nd byte of FF takes 248 to 256 and raises Overflow.
    codeLength = AddByte(codeLength, n);
    if (!found) return false;
    if (codeLength < 1 || codeLength > 31) Fail(FailureKind::IndexOutOfRange);  // WeylVal runs 1 to 31
    base = WeylVal[codeLength];
    return true;
  }

  // Counts codeLength down as it shifts bits into suffix, so it can resume in the next byte;
  // reaching 0 also readies the counter for the next prefix.
  bool Fnc_GetPosVal(std::uint8_t& current, std::uint8_t& bitsLeft, std::uint8_t& codeLength, std::int32_t& suffix) {
    ProcName = "Fnc_GetPosVal";
    while (codeLength > 0 && bitsLeft > 0) {
      --bitsLeft;
      --codeLength;
      suffix = AddInt32(std::int64_t{suffix} * 2, current >> 7);
      current = static_cast<std::uint8_t>(current << 1);
    }
    return codeLength == 0;
  }

  void Sub_PutDictVal(std::int32_t d, std::int32_t w) {
    ProcName = "Sub_PutDictVal";
    // The shortest copy is 3 symbols. A w of 2147483645 overflows here, before anything is
    // appended.
    std::int32_t n = AddInt32(w, 3);
    while (n > 0) {
      if (OutData.empty()) Fail(FailureKind::IndexOutOfRange);
      const std::int64_t lastIndex = static_cast<std::int64_t>(OutData.size()) - 1;
      // The array grows with each append, so the source moves along and a copy may read its own
      // output: after 5, 7, a distance of 2 and w of 1 append 5, 7, 5, 7. A distance beyond the
      // output gives a negative index and fails.
      Append(At(OutData, lastIndex + 1 - d));
      --n;
    }
  }

  void Sub_PutNoDictVal(std::int32_t v) {
    ProcName = "Sub_PutNoDictVal";
    Append(static_cast<std::uint8_t>(v));
  }

  // emptyAllowed: a member of decoded size 0 needs no symbol.
  ByteArray Fnc_DecodeDictVal(const ByteArray& symbols, bool emptyAllowed) {
    ProcName = "Fnc_DecodeDictVal";
    if (symbols.empty()) {
      if (emptyAllowed) return {};
      Fail(FailureKind::IndexOutOfRange);  // no bounds to give the result
    }
    ByteArray result(symbols.size());
    // A symbol is one byte and the dictionary has 256 places, so this index needs no check.
    for (std::size_t i = 0; i < symbols.size(); ++i) result[i] = HeaderDict[symbols[i]];
    return result;
  }

  // Cuts or zero-fills to the decoded size. Cutting is normal: each pair of zero-bits in the
  // padding decodes as a symbol 0. A negative size becomes a huge unsigned one and is refused
  // under any ordinary cap.
  void SizeTo(ByteArray& plain, std::int32_t decSize) {
    if (static_cast<std::size_t>(decSize) > cap_) throw Refusal{};
    plain.resize(static_cast<std::size_t>(decSize), 0x00);
  }

  std::array<std::uint8_t, 256> HeaderDict{};

 private:
  std::size_t cap_;
  ByteArray OutData;
  std::int32_t OutCnt = 0;
  ByteArray HeaderPos;
  std::vector<PosEntry> PosList;
  std::array<std::int32_t, 32> WeylVal{};  // indices 1 to 31

  void Sub_InitWeylVal() {
    // Code length k starts at 2^k - 2, right after the values of k - 1: length 1 covers 0 and 1,
    // length 2 covers 2 to 5. The bits 10 11 thus give 2 + 3 = 5.
    for (int k = 1; k <= 31; ++k) WeylVal[static_cast<std::size_t>(k)] = static_cast<std::int32_t>((std::int64_t{1} << k) - 2);
  }

  [[noreturn]] static void Fail(FailureKind kind) { throw Raised{kind}; }

  template <class Array>
  static std::uint8_t At(const Array& array, std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(array.size())) Fail(FailureKind::IndexOutOfRange);
    return array[static_cast<std::size_t>(i)];
  }

  static std::int32_t AddInt32(std::int64_t a, std::int64_t b) {
    const std::int64_t sum = a + b;
    if (sum < kInt32Min || sum > kInt32Max) Fail(FailureKind::Overflow);
    return static_cast<std::int32_t>(sum);
  }

  static std::uint8_t AddByte(unsigned a, unsigned b) {
    if (a + b > 255) Fail(FailureKind::Overflow);
    return static_cast<std::uint8_t>(a + b);
  }

  static std::int32_t ToInt32(double value) {
    // Checked before the cast, because converting a double outside the target's range is
    // undefined.
    if (value < double(kInt32Min) || value > double(kInt32Max)) Fail(FailureKind::Overflow);
    return static_cast<std::int32_t>(value);
  }

  // b0 + b1 * 256 + b2 * 65536 + b3 * 16777216, the first argument least
  // significant.
  static double GFnc_GetDword(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return b0 + b1 * 256.0 + b2 * 65536.0 + b3 * 16777216.0;
  }

  // One big-endian field of the table at HeaderPos[i] to [i + 3].
  std::int32_t ReadField(std::int64_t i) {
    const std::uint8_t b3 = At(HeaderPos, i + 3);
    const std::uint8_t b2 = At(HeaderPos, i + 2);
    const std::uint8_t b1 = At(HeaderPos, i + 1);
    const std::uint8_t b0 = At(HeaderPos, i);
    return ToInt32(GFnc_GetDword(b3, b2, b1, b0));
  }

  void Append(std::uint8_t symbol) {
    // Tested before the push, so exactly cap_ symbols are still accepted. OutData is emptied for
    // each stream, which makes the cap one per member, not per archive.
    if (OutData.size() >= cap_) throw Refusal{};
    OutData.push_back(symbol);
    OutCnt = AddInt32(OutCnt, 1);
  }
};

// The model is passed beside the body because ProcName is read after the throw. The value is
// assigned only when body returns, so a failed or refused outcome keeps a default one. Other
// exceptions pass through.
template <class T, class Body>
Outcome<T> Run(Model& model, Body&& body) {
  Outcome<T> outcome;
  try {
    outcome.value = body();
  } catch (const Raised& raised) {
    outcome.status = Status::Failed;
    outcome.kind = raised.kind;
    outcome.procName = model.ProcName;
  } catch (const Refusal&) {
    outcome.status = Status::Refused;
  }
  return outcome;
}

std::uint32_t Checksum(ByteSpan bytes) {  // FNV-1a
  std::uint32_t h = 2166136261u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// An empty span gives " 0 bytes #811c9dc5", the checksum's starting value.
std::string BytesSummary(ByteSpan bytes) {
  char text[48];
  std::snprintf(text, sizeof text, " %zu bytes #%08x", bytes.size(), static_cast<unsigned>(Checksum(bytes)));
  return text;
}

}  // namespace

Outcome<ByteArray> DecodeSymbols(ByteSpan stream, std::size_t symbolCap) {
  Model model(symbolCap);
  return Run<ByteArray>(model, [&] { return model.Fnc_DecodeLS11(ToByteArray(stream)); });
}

Outcome<MemberResult> DecodeMember(ByteSpan stream, const ls11::Dictionary& dict, std::int32_t decSize,
                                   std::size_t symbolCap) {
  Model model(symbolCap);
  model.HeaderDict = dict;
  return Run<MemberResult>(model, [&] {
    MemberResult result;
    const ByteArray symbols = model.Fnc_DecodeLS11(ToByteArray(stream));
    // Counted before the sizing, so padding symbols are included and the count may differ from the
    // size of data.
    result.symbolCount = static_cast<std::int64_t>(symbols.size());
    result.data = model.Fnc_DecodeDictVal(symbols, decSize == 0);
    model.SizeTo(result.data, decSize);
    return result;
  });
}

Outcome<MemberList> DecodeArchive(ByteSpan archive, std::size_t symbolCap) {
  Model model(symbolCap);
  return Run<MemberList>(model, [&] { return model.DecodeLS11(archive); });
}

StreamStats Stats(ByteSpan stream, std::int64_t decSize) {
  StreamStats st;
  st.storedBytes = stream.size();
  st.decodedBytes = decSize > 0 ? static_cast<std::uint64_t>(decSize) : 0;
  std::vector<int> bits;
  for (const std::uint8_t byte : stream)
    for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1);
  std::size_t at = 0;
  // One value and the bits of its code; false past the end or for no value.
  auto value = [&](std::uint64_t& v, std::uint32_t& codeBits) {
    // k starts at 1 to count the prefix's zero-bit. For 256, seven one-bits and the zero make k =
    // 8, and the suffix 2 gives 254 + 2 in 16 bits.
    unsigned k = 1;
    while (at < bits.size() && bits[at] == 1) ++k, ++at;
    if (at >= bits.size() || k > 31) return false;
    ++at;  // the prefix's zero-bit
    std::uint64_t suffix = 0;
    for (unsigned i = 0; i < k; ++i) {
      if (at >= bits.size()) return false;
      suffix = suffix * 2 + static_cast<std::uint64_t>(bits[at++]);
    }
    v = (std::uint64_t{1} << k) - 2 + suffix;
    codeBits = 2 * k;
    return v <= 0x7FFFFFFF;
  };
  auto note = [&](std::uint64_t v, std::uint32_t codeBits) {
    st.largestValue = std::max(st.largestValue, static_cast<std::uint32_t>(v));
    st.longestCode = std::max(st.longestCode, codeBits);
  };
  std::uint64_t produced = 0;
  while (produced < st.decodedBytes) {
    std::uint64_t v = 0, w = 0;
    std::uint32_t vBits = 0, wBits = 0;
    if (!value(v, vBits)) break;
    if (v < 256) {
      ++st.literals;
      ++produced;
      note(v, vBits);
      continue;
    }
    if (v == 256) {
      ++st.noOps;
      note(v, vBits);
      continue;
    }
    // A copy cut short, reaching too far back or too long ends the count before anything is noted,
    // so its distance value is left out as well.
    if (!value(w, wBits) || v - 256 > produced || w + 3 > 0x7FFFFFFF) break;
    ++st.copies;
    // Only the bytes inside the decoded size count here, while longestCopy takes the full length:
    // one literal and a copy of 10 with a decoded size of 4 give 3 copied bytes and a longest copy
    // of 10.
    st.copiedBytes += std::min(w + 3, st.decodedBytes - produced);
    produced += w + 3;
    st.longestDistance = std::max(st.longestDistance, static_cast<std::uint32_t>(v - 256));
    st.longestCopy = std::max(st.longestCopy, static_cast<std::uint32_t>(w + 3));
    st.largestCopyValue = std::max({st.largestCopyValue, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(w)});
    st.longestCopyCode = std::max({st.longestCopyCode, vBits, wBits});
    note(v, vBits);
    note(w, wBits);
  }
  return st;
}

}  // namespace zorvik::model

namespace zorvik::support {

// Sizes and checksums are added only for Ok, as the value means nothing otherwise.
std::string Describe(const Outcome<ByteArray>& outcome) {
  std::string text = Head(outcome);
  if (outcome.status == Status::Ok) text += model::BytesSummary(outcome.value);
  return text;
}

std::string Describe(const Outcome<model::MemberResult>& outcome) {
  std::string text = Head(outcome);
  if (outcome.status == Status::Ok)
    text += model::BytesSummary(outcome.value.data) + ", " + std::to_string(outcome.value.symbolCount) + " symbols";
  return text;
}

std::string Describe(const Outcome<MemberList>& outcome) {
  std::string text = Head(outcome);
  if (outcome.status == Status::Ok) {
    text += " " + std::to_string(outcome.value.size()) + " members";
    for (const MemberData& m : outcome.value) text += model::BytesSummary(m.Data);
  }
  return text;
}

}  // namespace zorvik::support
