/*
 * Chooses the separator to append from the path's own style; the caller's choice counts only when
 * the path contains none.
 */
#include "endpoint/log_path.h"

namespace endpoint {

std::string PrepareLogPath(std::string_view logpath, char separator) {
  if (logpath.ends_with('\\') || logpath.ends_with('/')) return std::string(logpath);
  if (logpath.find('\\') != std::string_view::npos) {
    separator = '\\';
  } else if (logpath.find('/') != std::string_view::npos) {
    separator = '/';
  } else if (logpath.empty()) {
    // Without the dot the result would be a bare separator, which names the root.
    logpath = ".";
  }
  std::string path(logpath);
  path.push_back(separator);
  return path;
}

}  // namespace endpoint
