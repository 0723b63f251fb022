/*
 * Makes paths absolute by prefixing the current directory, without resolving dots or links, and
 * asks stat what a path names.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/path_lookup.h"
#include "platform/posix/error_text_posix.h"

namespace platform {

common::Result<std::string> AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return common::Status::Error(std::string("getwd: ") + posix::ErrorText(errno));
    buffer.resize(buffer.size() * 2);
  }
  std::string absolute(buffer.data());
  if (path.empty()) return absolute;
  // At the root getcwd gives "/", so "a" becomes "/a", not "//a".
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

common::Result<PathKind> LookUpPath(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links: a link to a directory counts as one, a dangling link fails.
  if (stat(path.c_str(), &info) != 0) return common::Status::Error("stat " + path + ": " + posix::ErrorText(errno));
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

}  // namespace platform
