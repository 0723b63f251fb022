#include <malloc.h>

#include "platform/memory.h"

namespace platform {

// The Windows heap already does so, for blocks beyond about a megabyte.
void ReturnLargeBlocksWhenFreed() {}

// The C runtime's heap gives blocks beyond about 1 MB back to the system as
// they are freed; _heapmin releases what the smaller ones left unused.
void ReturnFreeMemory(std::size_t) { _heapmin(); }

}  // namespace platform
