// Differential: any bytes, made into a log line as the reader makes one,
// through the scanners' oracle for AI results: the normalisation of white
// space must split and join as its reference, and on the line and on its
// normalised copy the full AI scanner must find RE2's match, reading no
// more bytes than its bound in the line's length (a cost fault is a
// finding too).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sentrova/scanner_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = sentrova::oracle::AsLogLine(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const common::Status status = sentrova::oracle::CheckAiScanners(line); !status.ok()) {
    std::fprintf(stderr, "oracle: %s\n", status.message().c_str());
    std::abort();
  }
  return 0;
}
