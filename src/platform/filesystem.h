#pragma once
// The files of the log directory, behind one interface: the scrape pass
// lists the directory, opens the newest regular file and reads it through
// a FileSystem, the system's own unless it is given another (tests give
// one that injects faults). Paths and names are UTF-8; the Windows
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

// One entry of a directory listing.
struct DirectoryEntry {
  std::string name;
  // The entry's modification time in whole seconds since 1970-01-01 UTC,
  // rounded down, or why it could not be had. One entry's failure (it was
  // deleted after the listing, say) leaves the others and the listing good.
  common::Result<int64_t> modified;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The entries of directory `path`, without "." and "..", subdirectories
  // included, sorted by name in ascending byte order, each with its
  // modification time. The path of an entry is `path` and its name, with
  // the system's separator between them unless `path` ends with '/' or
  // '\\'. Where the listing does not carry the times, each is looked up on
  // that path once the whole directory has been read (a stat per entry on
  // POSIX, which follows symbolic links).
  virtual common::Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) = 0;

  // Opens `path` for reading if it is a regular file; for anything else
  // only its kind is returned. Opening a FIFO blocks until a writer comes,
  // and opening a device can act on it (a terminal becomes the controlling
  // terminal, a watchdog starts), so the kind is looked up before the open
  // and checked again on what was opened. Fails when `path` cannot be
  // looked up or a regular file cannot be opened.
  virtual common::Result<OpenedEntry> OpenRegularFile(const std::string& path) = 0;
};

// The file system of this operating system.
FileSystem& SystemFileSystem();

}  // namespace platform
