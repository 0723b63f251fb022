#include "platform/standard_streams.h"

namespace platform {

// Nothing to prepare: Windows has no SIGPIPE, a write to a missing or
// broken standard handle just fails, and files and sockets never take the
// place of a standard handle.
void PrepareStandardStreams() {}

}  // namespace platform
