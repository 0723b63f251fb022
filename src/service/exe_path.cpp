/*
 * Makes the program path absolute, then accepts it or its ".exe" form if the lookup finds
 * something other than a directory.
 */
#include "service/exe_path.h"

#include <vector>

#include "platform/command_line.h"

namespace service {
namespace {

// The path itself when it names something other than a directory.
common::Result<std::string> AcceptFile(const std::string& path, const PathQueries& queries) {
  auto kind = queries.lookUp(path);
  if (!kind.ok()) return kind.status();
  if (*kind == platform::PathKind::kDirectory) return common::Status::Error(path + " is directory");
  return path;
}

bool HasExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  // In `C:\app.v1\tool` the last dot comes before the last separator, so it belongs to a directory
  // and the name has no extension.
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos || dot > separator;
}

}  // namespace

common::Result<std::string> exePath(const std::string& programPath, const PathQueries& queries) {
  auto absolute = queries.absolute(programPath);
  if (!absolute.ok()) return absolute.status();
  auto found = AcceptFile(*absolute, queries);
  // Without an extension, any first failure, a directory included, leads to the second try, whose
  // result is then returned.
  if (found.ok() || HasExtension(*absolute)) return found;
  return AcceptFile(*absolute + ".exe", queries);
}

common::Result<std::string> exePath() {
  const common::Result<std::vector<std::string>> args = platform::CommandLineArguments();
  if (!args.ok()) return args.status();
  return exePath(args->empty() ? std::string() : args->front());
}

}  // namespace service
