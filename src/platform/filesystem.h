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

// A regular file opened for reading; closed when destroyed. Other processes
// may go on writing, renaming or deleting the file while it is open.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `n` bytes at the current position; 0 means end of file.
  // The file ends at the size it had when it was opened: what is written
  // after that is left for a later opening, so that a file written faster
  // than it is read cannot keep one reading going.
  virtual common::Result<size_t> Read(char* buffer, size_t n) = 0;
  // The size the file had when it was opened, where reading ends.
  virtual uint64_t Size() const = 0;
  // Moves the read position to `offset` bytes from the start.
  virtual common::Status Seek(uint64_t offset) = 0;
};

// What a path names once symbolic links are followed.
enum class FileKind {
  kRegular,
  kDirectory,
  kOther,  // a FIFO, a device or a socket
};

// The outcome of opening a path that need not be a regular file.
struct OpenedEntry {
  FileKind kind = FileKind::kOther;
  std::unique_ptr<ReadableFile> file;  // set only for a regular file
};

// The names in directory `path`, without "." and "..", subdirectories
// included, sorted in ascending byte order.
common::Result<std::vector<std::string>> ListDirectory(const std::string& path);

// The modification time of `path` in whole seconds since 1970-01-01 UTC,
// rounded down.
common::Result<int64_t> ModificationTime(const std::string& path);

// Opens `path` for reading if it is a regular file; for anything else only
// its kind is returned. Opening a FIFO blocks until a writer comes, and
// opening a device can act on it (a terminal becomes the controlling
// terminal, a watchdog starts), so the kind is looked up before the open
// and checked again on what was opened. Fails when `path` cannot be looked
// up or a regular file cannot be opened.
common::Result<OpenedEntry> OpenRegularFile(const std::string& path);

}  // namespace platform
