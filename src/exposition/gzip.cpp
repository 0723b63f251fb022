#include "exposition/gzip.h"

#include <zlib.h>

namespace exposition {

common::Result<std::string> Gzip(std::string_view data) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return common::Status::Error("gzip: cannot initialise zlib");
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  // The output grows by what zlib writes, a piece at a time: an output of
  // the bound's size, about that of the input, would stay resident with
  // the answer until it is sent, for an answer of a tenth of it.
  std::string out;
  Bytef piece[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    rc = deflate(&stream, Z_FINISH);
    out.append(reinterpret_cast<const char*>(piece), sizeof piece - stream.avail_out);
  }
  deflateEnd(&stream);
  if (rc != Z_STREAM_END)
    return common::Status::Error("gzip: compression failed (zlib code " + std::to_string(rc) + ")");
  return out;
}

}  // namespace exposition
