#pragma once
// Finding out what a path names. Paths are UTF-8.

#include <string>

#include "common/status.h"

namespace platform {

enum class PathKind { kDirectory, kOther };

// `path` made absolute against the current directory.
common::Result<std::string> AbsolutePath(const std::string& path);

// What `path` names; fails with the system's text when it names nothing.
common::Result<PathKind> LookUpPath(const std::string& path);

}  // namespace platform
