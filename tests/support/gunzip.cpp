/*
 * Decodes a gzip body held in memory, one buffer at a time, and accepts it only when a single
 * stream ends exactly where the input does.
 */
#include "support/gunzip.h"

#include <zlib.h>

namespace testsupport {

common::Result<std::string> Gunzip(std::string_view compressed) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib take a gzip header only, not a bare zlib one.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return common::Status::Error("inflateInit2 failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  int rc;
  do {
    char buffer[16384];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    // Truncated input ends the loop too: with nothing left to read, inflate returns Z_BUF_ERROR,
    // not Z_OK.
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (rc == Z_OK);
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (rc != Z_STREAM_END)
    return common::Status::Error("not a complete gzip stream (zlib code " + std::to_string(rc) + ")");
  if (trailing) return common::Status::Error("bytes after the end of the gzip stream");
  return out;
}

}  // namespace testsupport
