#pragma once
// The files of the log directory. Paths and names are UTF-8; the Windows
// implementation converts them to UTF-16.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"

namespace platform {

// A file opened for reading; closed when destroyed. Other processes may go
// on writing, renaming or deleting the file while it is open.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `n` bytes at the current position; 0 means end of file.
  virtual common::Result<size_t> Read(char* buffer, size_t n) = 0;
  // Moves the read position to `offset` bytes from the start.
  virtual common::Status Seek(uint64_t offset) = 0;
};

// The names in directory `path`, without "." and "..", subdirectories
// included, sorted in ascending byte order.
common::Result<std::vector<std::string>> ListDirectory(const std::string& path);

// The modification time of `path` in whole seconds since 1970-01-01 UTC,
// rounded down.
common::Result<int64_t> ModificationTime(const std::string& path);

// Opens `path` for reading. A directory opens too; reading it fails.
common::Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path);

}  // namespace platform
