#pragma once

namespace platform {

// The separator between the parts of a file-system path: '\' on Windows,
// '/' elsewhere.
extern const char kPathSeparator;

}  // namespace platform
