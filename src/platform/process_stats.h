#pragma once
// Figures about this process, for the runtime collector and /debug/vars.

#include "common/status.h"

namespace platform {

struct ProcessStats {
  double cpuSeconds = 0;  // user and system time
  double residentBytes = 0;
  double virtualBytes = 0;
  double openHandles = 0;       // open file descriptors, or handles on Windows
  double maxHandles = 0;        // limit of open file descriptors; 0 if none
  double startTimeSeconds = 0;  // since 1970-01-01 UTC
};

common::Result<ProcessStats> ReadProcessStats();

// Only the memory figures, of ProcessStats' meaning; cheaper to read.
struct ProcessMemory {
  double residentBytes = 0;
  double virtualBytes = 0;
};

common::Result<ProcessMemory> ReadProcessMemory();

}  // namespace platform
