#pragma once
// What the process's heap keeps after a large piece of work.

#include <cstddef>

namespace platform {

// Gives memory that the heap holds free back to the system, when it holds
// at least `atLeastBytes` free (on systems that can tell).
void ReturnFreeMemory(std::size_t atLeastBytes);

}  // namespace platform
