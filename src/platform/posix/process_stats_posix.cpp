// Process figures on Linux, from /proc.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_stats.h"

namespace platform {
namespace {

common::Result<std::string> ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::Status::Error(std::string("cannot read ") + path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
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
  if (!dir) return common::Status::Error(std::string("cannot list /proc/self/fd: ") + std::strerror(errno));
  double count = 0;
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
  std::istringstream fields(stat->substr(close + 1));
  std::vector<double> field;  // field[0] is field 3 of the line
  for (std::string token; fields >> token && field.size() < 22;) {
    auto value = ParseNumber(token);
    field.push_back(value.value_or(0));  // only the state, a letter, is no number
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

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> arguments;
  auto content = ReadWholeFile("/proc/self/cmdline");
  if (!content.ok()) return arguments;
  // Every argument ends with a NUL byte.
  size_t start = 0;
  for (size_t end; (end = content->find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(content->substr(start, end - start));
  }
  return arguments;
}

}  // namespace platform
