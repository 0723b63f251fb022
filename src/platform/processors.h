#pragma once
// The processors this process may run on.

#include <cstddef>

namespace platform {

// How many processors the process may run on: those of its affinity mask
// (so that a run under taskset or a job object counts only what it got),
// at least 1.
size_t UsableProcessors();

}  // namespace platform
