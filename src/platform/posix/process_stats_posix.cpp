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

// A file of /proc, read with plain system calls: a scrape reads two, and
// the streams of the standard library cost more than the kernel's work.
common::Result<std::string> ReadWholeFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return common::Status::Error(std::string("cannot read ") + path + ": " + posix::ErrorText(errno));
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      const int error = got == 0 ? 0 : errno;
      ::close(fd);
      if (error != 0) return common::Status::Error(std::string("cannot read ") + path + ": " + posix::ErrorText(error));
      return content;
    }
  }
}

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
  // descriptors. Listing them instead costs about 1.5 us each, which with
  // thousands of open connections took longer than all the rest of a scrape.
  struct stat fdDirectory {};
  if (stat("/proc/self/fd", &fdDirectory) == 0 && fdDirectory.st_size > 0) {
    return static_cast<double>(fdDirectory.st_size);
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
  auto stat = ReadWholeFile("/proc/self/stat");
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

}  // namespace platform
