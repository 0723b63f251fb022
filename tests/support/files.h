#pragma once
// Files for a test: a directory of its own under the system's temporary
// directory, and files written with the modification times a test chooses.
// A step that fails is reported as a test failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Sets the modification (and access) time of `path`, or of the target of
// a symbolic link, to `seconds` and `nanoseconds` since 1970.
bool SetModificationTime(const std::string& path, int64_t seconds, long nanoseconds = 0);

// Replaces the file `path` by `content`, then sets its time to `seconds`
// and `nanoseconds` since 1970 when `seconds` is given.
bool WriteFile(const std::string& path, std::string_view content, std::optional<int64_t> seconds = std::nullopt,
               long nanoseconds = 0);
// Adds `content` at the end of the file `path`, then sets its time as
// WriteFile does.
bool AppendFile(const std::string& path, std::string_view content, std::optional<int64_t> seconds = std::nullopt);

// The whole file, "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// A temporary directory to serve as the log directory, with the kinds of
// entries a log directory may hold.
class LogDir {
 public:
  LogDir();

  // The directory with a "/" at its end, as --logpath takes it.
  const std::string& path() const { return path_; }

  void Write(const std::string& name, std::string_view content, int64_t seconds, long nanoseconds = 0) const;
  void Append(const std::string& name, std::string_view content, int64_t seconds) const;
  void MakeDirectory(const std::string& name, int64_t seconds) const;
  void MakeFifo(const std::string& name, int64_t seconds) const;
  // A local socket, bound once and closed again.
  void MakeSocket(const std::string& name, int64_t seconds) const;
  // A symbolic link to `target`; its time is the target's.
  void MakeSymlink(const std::string& name, const std::string& target) const;
  void Remove(const std::string& name) const;

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace testsupport
