#pragma once
// A file system that passes every call on to another one, the system's
// unless it is given one, and injects the faults that a test sets: a
// listing that fails, an entry whose time cannot be had, an open that
// fails, a read that fails part way through a file, reads that come back
// short, and the test's own work between two calls (between the listing
// and the opens, after a read) to change the files under the caller.
//
// The faults hold until the test changes them; set them while no call is
// in progress. A file's read fault is looked up at every read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/filesystem.h"

namespace testsupport {

class FaultyFileSystem final : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& target = platform::SystemFileSystem()) : target_(target) {}

  common::Result<std::vector<platform::DirectoryEntry>> ListDirectory(const std::string& path) override;
  common::Result<platform::OpenedEntry> OpenRegularFile(const std::string& path) override;

  // When set, every listing fails with it.
  std::optional<common::Status> listFault;
  // By entry name: the entry is listed with this error in place of its time.
  std::map<std::string, common::Status> timeFaults;
  // By path: opening it fails with this.
  std::map<std::string, common::Status> openFaults;
  // By path: a file opened there reads up to this offset and then fails
  // with an input/output error, until it is moved before the offset.
  std::map<std::string, uint64_t> readFaults;
  // The most that one read returns, so that lines fall across reads.
  size_t readSize = SIZE_MAX;
  // Run after every listing that succeeded, before it is returned.
  std::function<void()> afterListing;
  // Run after every read that returned bytes, with the file's path.
  std::function<void(const std::string& path)> afterRead;

 private:
  class File;

  platform::FileSystem& target_;
};

}  // namespace testsupport
