#pragma once
// What the process's heap keeps after a large piece of work.

#include <cstddef>

namespace platform {

// From now on, blocks of a megabyte or more are taken from the system on
// their own and given back as soon as they are freed, so that the large
// buffers of a gathering or an answer never stay resident after it.
void ReturnLargeBlocksWhenFreed();

// Less free memory than this is not worth the page faults of taking it again.
constexpr std::size_t kWorthReturningBytes = std::size_t{64} << 20;

// Gives memory that the heap holds free back to the system, when it holds
// at least `atLeastBytes` free (on systems that can tell).
void ReturnFreeMemory(std::size_t atLeastBytes = kWorthReturningBytes);

}  // namespace platform
