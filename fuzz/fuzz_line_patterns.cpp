// Differential: any bytes, made into a log line as the reader makes one,
// through the scanners' oracle for the raw line: each hand-written scanner
// must find the match that RE2 finds with the pattern it replaces, reading
// no more bytes than its bound in the line's length (a cost fault is a
// finding too; scripts/fuzz tries lines as long as the reader gives), and
// the keyword walk exactly the texts that substring searches find.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sentrova/scanner_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = sentrova::oracle::AsLogLine(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const common::Status status = sentrova::oracle::CheckRawLineScanners(line); !status.ok()) {
    std::fprintf(stderr, "oracle: %s\n", status.message().c_str());
    std::abort();
  }
  return 0;
}
