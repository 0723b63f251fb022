#include "exposition/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace exposition {
namespace {

constexpr size_t kLargestInputPiece = std::numeric_limits<uInt>::max();

}  // namespace

common::Result<std::string> Gzip(std::string_view data) { return GzipInPieces(data, kLargestInputPiece); }

common::Result<std::string> GzipInPieces(std::string_view data, size_t maxInputPiece) {
  maxInputPiece = std::clamp<size_t>(maxInputPiece, 1, kLargestInputPiece);
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return common::Status::Error("gzip: cannot initialise zlib");
  }
  // The output grows by what zlib writes, a piece at a time: an output of
  // the bound's size, about that of the input, would stay resident with
  // the answer until it is sent, for an answer of a tenth of it.
  std::string out;
  Bytef piece[64 * 1024];
  int flush = Z_NO_FLUSH;
  int rc = Z_OK;
  while (flush != Z_FINISH && rc != Z_STREAM_ERROR) {
    const size_t length = std::min(data.size(), maxInputPiece);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(length);
    data.remove_prefix(length);
    if (data.empty()) flush = Z_FINISH;
    // zlib takes the whole piece once it leaves room in the output; with
    // Z_FINISH it has then also written the trailer.
    do {
      stream.next_out = piece;
      stream.avail_out = sizeof piece;
      rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) break;
      out.append(reinterpret_cast<const char*>(piece), sizeof piece - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  if (rc != Z_STREAM_END)
    return common::Status::Error("gzip: compression failed (zlib code " + std::to_string(rc) + ")");
  return out;
}

}  // namespace exposition
