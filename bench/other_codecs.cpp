/*
 * Puts zlib, liblzma and zstd behind one pair of function signatures, so that a caller can run
 * them in a loop over one table. Encoders allocate the library's worst-case bound and trim it to
 * the bytes written. Decoders fill a buffer the caller has already sized and take that size as the
 * exact length expected. A failed library call throws std::runtime_error.
 */
#include "other_codecs.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>

namespace zorvik::bench {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

void Inflate(ByteSpan packed, ByteArray& plain) {
  // Capacity going in, bytes written coming out: a stream that ends early returns Z_OK, and only
  // the comparison catches it.
  uLongf size = static_cast<uLongf>(plain.size());
  Require(
      uncompress(plain.data(), &size, packed.data(), static_cast<uLong>(packed.size())) == Z_OK && size == plain.size(),
      "zlib uncompress failed");
}

ByteArray Gzip9(ByteSpan plain) { return Deflate(plain, 9); }

ByteArray Xz9(ByteSpan plain) {
  ByteArray out(lzma_stream_buffer_bound(plain.size()));
  // The write position in out, which liblzma advances, so it must start at 0.
  std::size_t size = 0;
  Require(lzma_easy_buffer_encode(9, LZMA_CHECK_CRC64, nullptr, plain.data(), plain.size(), out.data(), &size,
                                  out.size()) == LZMA_OK,
          "lzma_easy_buffer_encode failed");
  out.resize(size);
  return out;
}

void Unxz(ByteSpan packed, ByteArray& plain) {
  // Passed by pointer because liblzma may write back the memory it needs; UINT64_MAX means no
  // limit.
  std::uint64_t memlimit = UINT64_MAX;
  std::size_t in = 0, out = 0;
  Require(lzma_stream_buffer_decode(&memlimit, 0, nullptr, packed.data(), &in, packed.size(), plain.data(), &out,
                                    plain.size()) == LZMA_OK &&
              out == plain.size(),
          "lzma_stream_buffer_decode failed");
}

ByteArray Zstd19(ByteSpan plain) {
  ByteArray out(ZSTD_compressBound(plain.size()));
  const std::size_t size = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 19);
  // Errors come back in the same size_t as the length, so test before resizing.
  Require(!ZSTD_isError(size), "ZSTD_compress failed");
  out.resize(size);
  return out;
}

void Unzstd(ByteSpan packed, ByteArray& plain) {
  const std::size_t size = ZSTD_decompress(plain.data(), plain.size(), packed.data(), packed.size());
  Require(!ZSTD_isError(size) && size == plain.size(), "ZSTD_decompress failed");
}

}  // namespace

ByteArray Deflate(ByteSpan plain, int level) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  ByteArray out(size);
  Require(compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), level) == Z_OK,
          "zlib compress2 failed");
  out.resize(size);
  return out;
}

const std::vector<OtherCodec>& OtherCodecs() {
  // Built once and never changed, so references to its elements, as the benchmark lambdas hold,
  // stay valid.
  static const std::vector<OtherCodec> codecs = {
      {"gzip-9", Gzip9, Inflate},
      {"xz-9", Xz9, Unxz},
      {"zstd-19", Zstd19, Unzstd},
  };
  return codecs;
}

}  // namespace zorvik::bench
