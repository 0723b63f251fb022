/*
 * Builds files, directories and special files with chosen modification times for tests, inside a
 * temporary directory that is deleted with its owner. Content is written before the time is set,
 * because writing would move the time again. Failures in the creating helpers are reported as
 * non-fatal test failures, so the test runs on.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

bool WriteWith(const std::string& path, std::string_view content, std::ios::openmode mode) {
  std::ofstream file(path, std::ios::binary | mode);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (file) return true;
  ADD_FAILURE() << "cannot write " << path;
  return false;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so the string afterwards
  // holds the real name.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sx_test_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

bool SetModificationTime(const std::string& path, int64_t seconds, long nanoseconds) {
  // The first entry is the access time, the second the modification time.
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return true;
  ADD_FAILURE() << "cannot set the time of " << path;
  return false;
}

bool WriteFile(const std::string& path, std::string_view content, std::optional<int64_t> seconds, long nanoseconds) {
  if (!WriteWith(path, content, std::ios::trunc)) return false;
  // Without seconds the file keeps the time of the write, and nanoseconds is not used.
  return !seconds || SetModificationTime(path, *seconds, nanoseconds);
}

bool AppendFile(const std::string& path, std::string_view content, std::optional<int64_t> seconds) {
  if (!WriteWith(path, content, std::ios::app)) return false;
  return !seconds || SetModificationTime(path, *seconds);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A missing file and an empty one both give an empty string.
  content << in.rdbuf();
  return content.str();
}

// The trailing slash lets the methods below append a name directly; dir_ has to be initialised
// before path_.
LogDir::LogDir() : path_(dir_.path() + "/") {}

void LogDir::Write(const std::string& name, std::string_view content, int64_t seconds, long nanoseconds) const {
  WriteFile(path_ + name, content, seconds, nanoseconds);
}

void LogDir::Append(const std::string& name, std::string_view content, int64_t seconds) const {
  AppendFile(path_ + name, content, seconds);
}

void LogDir::MakeDirectory(const std::string& name, int64_t seconds) const {
  if (mkdir((path_ + name).c_str(), 0755) != 0) ADD_FAILURE() << "cannot make directory " << name;
  // Entries created in the directory later will move this time again.
  SetModificationTime(path_ + name, seconds);
}

void LogDir::MakeFifo(const std::string& name, int64_t seconds) const {
  if (mkfifo((path_ + name).c_str(), 0644) != 0) ADD_FAILURE() << "cannot make FIFO " << name;
  SetModificationTime(path_ + name, seconds);
}

void LogDir::MakeSocket(const std::string& name, int64_t seconds) const {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = path_ + name;
  if (path.size() >= sizeof address.sun_path) ADD_FAILURE() << "socket path too long: " << path;
  // copy adds no terminator; the zeroed address and the byte held back here supply it.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "cannot bind " << path;
  // The socket's file stays in the directory after the descriptor is closed.
  close(fd);
  SetModificationTime(path, seconds);
}

// The target is stored as given and need not exist. No time is set, as SetModificationTime would
// follow the link and change the target.
void LogDir::MakeSymlink(const std::string& name, const std::string& target) const {
  if (symlink(target.c_str(), (path_ + name).c_str()) != 0) ADD_FAILURE() << "cannot link " << name;
}

// Removes a directory with its contents; a name that does not exist is no error.
void LogDir::Remove(const std::string& name) const { std::filesystem::remove_all(path_ + name); }

}  // namespace testsupport
