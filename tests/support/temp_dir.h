#pragma once
// A directory of its own for one test, under the system's temporary
// directory.

#include <string>

namespace testsupport {

// Made when constructed (throws when it cannot be), removed with
// everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Without a "/" at its end.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testsupport
