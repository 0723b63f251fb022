/*
 * Defines the slash; the header's extern declaration gives it external linkage.
 */
#include "platform/path_separator.h"

namespace platform {

const char kPathSeparator = '/';

}  // namespace platform
