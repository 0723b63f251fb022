/*
 * Gathers the figures of the test's own process through a real registry and holds them against
 * what the system reports. A second gathering follows after one more descriptor is opened and some
 * CPU time is spent, so the tests can check the change as well as the absolute values.
 */
#include "metrics/process_collector.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>

#include "metrics/registry.h"

namespace metrics {
namespace {

// Uses a new registry and collector each time, so nothing kept in them links two gatherings.
std::map<std::string, MetricFamily> GatherProcess() {
  Registry registry;
  EXPECT_TRUE(registry.Register(NewProcessCollector()).ok());
  const GatherResult result = registry.Gather();
  EXPECT_TRUE(result.ok()) << result.ErrorText();
  std::map<std::string, MetricFamily> byName;
  for (const MetricFamily& family : result.families) {
    EXPECT_EQ(family.samples.size(), 1u) << family.name;
    EXPECT_TRUE(family.samples.at(0).labels.empty()) << family.name;
    byName[family.name] = family;
  }
  return byName;
}

// at() throws for a name that was not gathered, which fails the test instead of yielding a made-up
// 0.
double Value(const std::map<std::string, MetricFamily>& families, const std::string& name) {
  return families.at(name).samples.at(0).value;
}

TEST(ProcessCollectorTest, ReportsSaneFiguresOfThisProcess) {
  const auto before = GatherProcess();
  const struct {
    const char* name;
    ValueType type;
    const char* help;
  } expected[] = {
      {"process_cpu_seconds_total", ValueType::Counter, "Total user and system CPU time spent in seconds."},
      {"process_max_fds", ValueType::Gauge, "Maximum number of open file descriptors."},
      {"process_open_fds", ValueType::Gauge, "Number of open file descriptors."},
      {"process_resident_memory_bytes", ValueType::Gauge, "Resident memory size in bytes."},
      {"process_start_time_seconds", ValueType::Gauge, "Start time of the process since unix epoch in seconds."},
      {"process_virtual_memory_bytes", ValueType::Gauge, "Virtual memory size in bytes."},
  };
  // Equal sizes, together with the lookup of each name below, rule out any further family.
  ASSERT_EQ(before.size(), std::size(expected));
  for (const auto& e : expected) {
    ASSERT_TRUE(before.count(e.name)) << e.name;
    EXPECT_EQ(before.at(e.name).type, e.type) << e.name;
    EXPECT_EQ(before.at(e.name).help, e.help) << e.name;
  }

  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The figure is the soft limit, not the hard one in rlim_max.
  EXPECT_EQ(Value(before, "process_max_fds"), double(limit.rlim_cur));
  EXPECT_GT(Value(before, "process_resident_memory_bytes"), 1 << 20);
  EXPECT_GT(Value(before, "process_virtual_memory_bytes"), Value(before, "process_resident_memory_bytes"));
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Allows a second of rounding upwards, and expects the test process to be less than an hour old.
  EXPECT_LE(Value(before, "process_start_time_seconds"), now + 1);
  EXPECT_GT(Value(before, "process_start_time_seconds"), now - 3600);

  // One more open descriptor shows; CPU time spent shows.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // volatile keeps the compiler from dropping the loop that burns CPU time.
  volatile double sink = 0;
  // std::clock counts CPU time, not elapsed time. The loop spends a tenth of a second, and the
  // check below asks for only 0.05, which leaves room for coarse accounting.
  const std::clock_t cpuStart = std::clock();
  while (std::clock() - cpuStart < CLOCKS_PER_SEC / 10) sink = sink + 1;
  // Gathered while fd is still open; closed any earlier, it would not be counted.
  const auto after = GatherProcess();
  close(fd);
  EXPECT_EQ(Value(after, "process_open_fds"), Value(before, "process_open_fds") + 1);
  EXPECT_GE(Value(after, "process_cpu_seconds_total"), Value(before, "process_cpu_seconds_total") + 0.05);
  EXPECT_EQ(Value(after, "process_start_time_seconds"), Value(before, "process_start_time_seconds"));
}

}  // namespace
}  // namespace metrics
