#include <malloc.h>

#include "platform/memory.h"

namespace platform {

// glibc maps large blocks on their own, but raises that threshold to the
// size of every such block freed, up to 32 MB; a fixed threshold keeps it.
// Fixing it also fixes the trim threshold, at 128 KB, which would give the
// top of the heap back after nearly every request: ReturnFreeMemory does
// that instead, when it is worth it.
void ReturnLargeBlocksWhenFreed() {
  // NOLINTBEGIN(concurrency-mt-unsafe): set as the endpoint starts, before its threads allocate.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kWorthReturningBytes));
  // NOLINTEND(concurrency-mt-unsafe)
}

// glibc keeps freed memory in its arenas, one per thread that allocated,
// and gives back only what lies at the top of the main heap.
void ReturnFreeMemory(std::size_t atLeastBytes) {
  if (mallinfo2().fordblks >= atLeastBytes) malloc_trim(0);
}

}  // namespace platform
