#include "cloud/gzip.h"

#include <cstddef>

#define ZLIB_CONST
#include <zlib.h>

#include "base/scope_exit.h"

namespace kelozipto {
namespace {

constexpr int kGzipWindowBits = 31;
constexpr int kMemoryLevel = 9;
constexpr std::size_t kPieceBytes = 64 * 1024;

// Runs `step` until the stream ends. Input that ends before the stream does gives Z_BUF_ERROR.
int Pump(z_stream& stream, int (*step)(z_streamp, int), int flush, ByteView input,
         CMemBufFile& output) {
  stream.next_in = input.data();
  stream.avail_in = input.size();
  Bytes piece(kPieceBytes);
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = piece.data();
    stream.avail_out = piece.size();
    result = step(&stream, flush);
    if (!output.Write(ByteView{piece}.first(piece.size() - stream.avail_out))) return Z_MEM_ERROR;
  }
  return result == Z_STREAM_END ? Z_OK : result;
}

}  // namespace

int GzipBuffer(ByteView plain, CMemBufFile& packed) {
  z_stream stream{};
  const int result = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                                  kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (result != Z_OK) return result;
  const ScopeExit end{[&] { deflateEnd(&stream); }};
  return Pump(stream, deflate, Z_FINISH, plain, packed);
}

int GunzipBuffer(ByteView packed, CMemBufFile& plain) {
  z_stream stream{};
  const int result = inflateInit2(&stream, kGzipWindowBits);
  if (result != Z_OK) return result;
  const ScopeExit end{[&] { inflateEnd(&stream); }};
  return Pump(stream, inflate, Z_NO_FLUSH, packed, plain);
}

}  // namespace kelozipto
