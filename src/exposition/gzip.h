#pragma once
// gzip compression of response bodies.

#include <string>
#include <string_view>

#include "common/status.h"

namespace exposition {

// `data` as one gzip stream, compressed by zlib at its default level.
common::Result<std::string> Gzip(std::string_view data);

}  // namespace exposition
