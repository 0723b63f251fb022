#pragma once
// Server log files of a realistic mix, for benchmarks and demonstrations:
// most lines are of no interest to the exporter, and some are of every
// kind that it counts (AI results and AI-server events, triggers, push
// notifications, signal changes, profiles, storage figures, warnings and
// errors). Lines end in CR LF, as the server writes them.

#include <cstdint>
#include <random>
#include <string>

#include "common/status.h"

namespace loggen {

class LogGenerator {
 public:
  // The same seed gives the same lines.
  explicit LogGenerator(uint64_t seed = 1);

  // Appends the next line, with its CR LF, to `out`.
  void AppendLine(std::string& out);

 private:
  void AppendStamp(std::string& out, char severity);
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  std::mt19937_64 random_;
  uint64_t millisecondOfDay_ = 0;
};

// Adds lines of `generator` to the end of the file `path` (made if
// missing) until at least `bytes` more bytes are in it. Returns the number
// of lines written.
common::Result<uint64_t> AppendBytes(const std::string& path, LogGenerator& generator, uint64_t bytes);

// Adds exactly `lines` lines of `generator` to the end of the file `path`.
common::Status AppendLines(const std::string& path, LogGenerator& generator, uint64_t lines);

}  // namespace loggen
