#pragma once
// Decoding of gzip bodies, for tests of compressed responses.

#include <string>
#include <string_view>

#include "common/status.h"

namespace testsupport {

// The data of one complete gzip stream; fails on anything else (bad
// header, corrupt or truncated data, bytes after the stream).
common::Result<std::string> Gunzip(std::string_view compressed);

}  // namespace testsupport
