#pragma once
// Finding the program's own executable, for the service registration.

#include <functional>
#include <string>

#include "common/status.h"
#include "platform/path_lookup.h"

namespace service {

// The file-system questions that exePath asks.
struct PathQueries {
  std::function<common::Result<std::string>(const std::string&)> absolute = platform::AbsolutePath;
  std::function<common::Result<platform::PathKind>(const std::string&)> lookUp = platform::LookUpPath;
};

// The absolute path of the executable that `programPath` (argument 0 as the
// program was started) names, trying it with ".exe" appended when it names
// nothing and has no extension. Fails with "<path> is directory" when the
// path names a directory.
common::Result<std::string> exePath(const std::string& programPath, const PathQueries& queries = {});

// exePath of this process's argument 0.
common::Result<std::string> exePath();

}  // namespace service
