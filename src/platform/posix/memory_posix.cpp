#include <malloc.h>

#include "platform/memory.h"

namespace platform {

// glibc keeps freed memory in its arenas, one per thread that allocated,
// and gives back only what lies at the top of the main heap.
void ReturnFreeMemory(std::size_t atLeastBytes) {
  if (mallinfo2().fordblks >= atLeastBytes) malloc_trim(0);
}

}  // namespace platform
