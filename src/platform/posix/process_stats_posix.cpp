// Process figures on Linux, from /proc.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/error_text_posix.h"
#include "platform/process_stats.h"

namespace platform {
namespace {

common::Status ReadError(const char* path, int error) {
  return common::Status::Error(std::string("cannot read ") + path + ": " + posix::ErrorText(error));
}

// A file of /proc, read with plain system calls: the streams of the
// standard library cost more than the kernel's work.
common::Result<std::string> ReadWholeFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadError(path, errno);
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      const int error = got == 0 ? 0 : errno;
      ::close(fd);
      if (error != 0) return ReadError(path, error);
      return content;
    }
  }
}

// A file of /proc/self that is read on every scrape, kept open and read
// again from offset 0, which the kernel answers with the figures of that
// moment: one system call instead of an open, two reads and a close.
class KeptProcFile {
 public:
  explicit KeptProcFile(const char* path) : path_(path), fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
  KeptProcFile(const KeptProcFile&) = delete;
  KeptProcFile& operator=(const KeptProcFile&) = delete;

  common::Result<std::string> Read() const {
    if (fd_ < 0) return ReadWholeFile(path_);  // opened anew, or its error told, each time
    std::string content;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(content.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return ReadError(path_, errno);
      content.append(buffer, static_cast<size_t>(got));
      // These files are made whole on each read, so a read that leaves room
      // in the buffer has had all of it.
      if (static_cast<size_t>(got) < sizeof buffer) return content;
    }
  }

 private:
  const char* path_;
  const int fd_;
};

std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Boot time in seconds since the epoch: the "btime" line of /proc/stat.
common::Result<double> BootTime() {
  auto stat = ReadWholeFile("/proc/stat");
  if (!stat.ok()) return stat.status();
  std::istringstream lines(*stat);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("btime ", 0) != 0) continue;
    if (auto value = ParseNumber(std::string_view(line).substr(6))) return *value;
    break;
  }
  return common::Status::Error("no readable btime line in /proc/stat");
}

common::Result<double> CountOpenDescriptors() {
  // Since Linux 6.2 the size of /proc/self/fd is the number of open
  // descriptors, also through a descriptor of the directory kept open.
  // Listing them instead costs about 1.5 us each, which with thousands of
  // open connections took longer than all the rest of a scrape.
  static const int fdDirectory = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  if (fdDirectory >= 0 && ::fstat(fdDirectory, &info) == 0 && info.st_size > 0) {
    return static_cast<double>(info.st_size);
  }
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return common::Status::Error(std::string("cannot list /proc/self/fd: ") + posix::ErrorText(errno));
  double count = 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): readdir is safe on a stream that no other thread reads.
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace

common::Result<ProcessStats> ReadProcessStats() {
  static const KeptProcFile statFile("/proc/self/stat");
  auto stat = statFile.Read();
  if (!stat.ok()) return stat.status();
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so
  // the fields are counted from the last ')'. Field 3 (state) comes first.
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return common::Status::Error("unexpected layout of /proc/self/stat");
  std::vector<double> field;  // field[0] is field 3 of the line
  field.reserve(22);
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  while (field.size() < 22) {
    const size_t begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const std::string_view token = rest.substr(0, rest.find_first_of(" \n"));
    rest.remove_prefix(token.size());
    field.push_back(ParseNumber(token).value_or(0));  // only the state, a letter, is no number
  }
  if (field.size() < 22) return common::Status::Error("unexpected layout of /proc/self/stat");
  auto at = [&](size_t number) { return field[number - 3]; };

  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double pageSize = static_cast<double>(sysconf(_SC_PAGESIZE));
  // The boot time does not change, and /proc/stat, which the kernel builds
  // anew from every processor's figures on each read, cost a small scrape
  // more than all the process's own figures.
  static const common::Result<double> bootTime = BootTime();
  if (!bootTime.ok()) return bootTime.status();
  auto open = CountOpenDescriptors();
  if (!open.ok()) return open.status();

  ProcessStats stats;
  stats.cpuSeconds = (at(14) + at(15)) / ticks;  // utime + stime
  stats.startTimeSeconds = *bootTime + at(22) / ticks;
  stats.virtualBytes = at(23);
  stats.residentBytes = at(24) * pageSize;
  stats.openHandles = *open;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    stats.maxHandles = static_cast<double>(limit.rlim_cur);
  }
  return stats;
}

common::Result<ProcessMemory> ReadProcessMemory() {
  // "size resident shared text lib data dt", in pages: the same figures as
  // the vsize and rss fields of /proc/self/stat, which the kernel makes with
  // much else (the times of every thread among them).
  static const KeptProcFile statmFile("/proc/self/statm");
  auto statm = statmFile.Read();
  if (!statm.ok()) return statm.status();
  std::string_view rest = *statm;
  double pages[2];
  for (double& value : pages) {
    const size_t end = rest.find_first_of(" \n");
    const std::optional<double> number = ParseNumber(rest.substr(0, end));
    if (!number || end == std::string_view::npos) return common::Status::Error("unexpected layout of /proc/self/statm");
    value = *number;
    rest.remove_prefix(end + 1);
  }
  const double pageSize = static_cast<double>(sysconf(_SC_PAGESIZE));
  return ProcessMemory{pages[1] * pageSize, pages[0] * pageSize};
}

}  // namespace platform
