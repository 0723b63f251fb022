// The files of the log directory on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/filesystem.h"
#include "platform/posix/error_text_posix.h"

namespace platform {
namespace {

common::Status ErrnoError(const char* operation, const std::string& path, int error) {
  std::string message = std::string(operation) + " " + path + ": " + posix::ErrorText(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR: return common::Status::NotFound(std::move(message));
    case EACCES:
    case EPERM: return common::Status::PermissionDenied(std::move(message));
    default: return common::Status::Error(std::move(message));
  }
}

class PosixFile final : public ReadableFile {
 public:
  PosixFile(int fd, std::string path, uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // At the position kept here (pread), so that a seek costs no system call.
  common::Result<size_t> Read(char* buffer, size_t n) override {
    if (position_ >= size_) return size_t{0};
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - position_));
    for (;;) {
      ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(position_));
      if (got >= 0) {
        position_ += static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
      }
      if (errno != EINTR) return ErrnoError("read", path_, errno);
    }
  }

  uint64_t Size() const override { return size_; }

  common::Status Seek(uint64_t offset) override {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      return ErrnoError("seek", path_, EINVAL);
    }
    position_ = offset;
    return {};
  }

 private:
  int fd_;
  std::string path_;
  uint64_t size_;  // when opened
  uint64_t position_ = 0;
};

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

// The whole seconds of the modification time of entry `name` of the
// directory open as `directory`, whose path `folder` names it in errors.
common::Result<int64_t> ModificationTime(int directory, const std::string& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, 0) != 0) return ErrnoError("stat", folder + name, errno);
  // tv_nsec is never negative, so tv_sec is the time rounded down.
  return static_cast<int64_t>(info.st_mtim.tv_sec);
}

class PosixFileSystem final : public FileSystem {
 public:
  common::Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return ErrnoError("open", path, errno);
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      // NOLINTNEXTLINE(concurrency-mt-unsafe): readdir is safe on a stream that no other thread reads.
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    const int readError = errno;
    if (readError != 0) {
      ::closedir(dir);
      return ErrnoError("readdir", path, readError);
    }
    // std::string compares its chars as unsigned bytes.
    std::sort(names.begin(), names.end());
    // readdir tells nothing of the times: one stat per entry, relative to
    // the open directory, which spares the kernel the walk along `path`
    // for each. Errors name the path that appending the entry's name to
    // `path` gives when that ends with either separator.
    const bool joined = !path.empty() && (path.back() == '/' || path.back() == '\\');
    const std::string folder = joined ? path : path + "/";
    std::vector<DirectoryEntry> entries;
    entries.reserve(names.size());
    for (std::string& name : names) {
      common::Result<int64_t> modified = ModificationTime(::dirfd(dir), folder, name);
      entries.push_back(DirectoryEntry{std::move(name), std::move(modified)});
    }
    ::closedir(dir);
    return entries;
  }

  common::Result<OpenedEntry> OpenRegularFile(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return ErrnoError("stat", path, errno);
    if (!S_ISREG(info.st_mode)) return OpenedEntry{KindOf(info.st_mode), nullptr};
    // Should the entry have been replaced since, by a FIFO or a device, these
    // flags keep the open from blocking or from taking a terminal.
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrnoError("open", path, errno);
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      return ErrnoError("stat", path, error);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return OpenedEntry{KindOf(info.st_mode), nullptr};
    }
    return OpenedEntry{FileKind::kRegular, std::make_unique<PosixFile>(fd, path, static_cast<uint64_t>(info.st_size))};
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace platform
