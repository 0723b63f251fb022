#pragma once
// gzip compression of response bodies.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/status.h"

namespace exposition {

// `data` as one gzip stream, compressed by zlib at its default level. An
// input of 4 MiB or more is compressed in blocks of a megabyte on several
// cores, joined into that one stream; its bytes then differ from those of
// GzipInPieces, not what they decompress to.
common::Result<std::string> Gzip(std::string_view data);

// `data` as one gzip stream, compressed in one go: zlib counts its input in
// unsigned int, so it is handed over in pieces of at most `maxInputPiece`
// bytes (1 to UINT_MAX; a larger value counts as UINT_MAX), so that tests
// can prove the pieces join without an input of gigabytes.
common::Result<std::string> GzipInPieces(std::string_view data, size_t maxInputPiece);

}  // namespace exposition
