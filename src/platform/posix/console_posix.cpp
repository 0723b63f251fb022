// Terminals here take UTF-8 bytes like any other output.

#include "platform/console.h"

namespace platform {

bool WriteToConsole(std::string_view) { return false; }

}  // namespace platform
