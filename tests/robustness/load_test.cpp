// 64 clients scrape the real exporter on loopback as fast as they can
// while a writer appends to the newest log file. Every answer must be 200
// with a well-formed exposition, and the counts at the end must equal what
// was written.
//
// That the passes ran one at a time under the parser lock shows in the
// parse errors: each pass reports exactly the unparsable lines that it
// classified itself, so over all answers every unparsable line written
// must appear exactly once. Overlapping passes would lose some (one pass
// empties the table while another fills it) or show some twice.
//
// SENTROVA_LOAD_SECONDS (default 3) sets how long the clients scrape, and
// SENTROVA_LOAD_REQUESTS (default 300) how many requests each sends at
// most; a longer run also prints the exporter's resident memory as it goes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/running_exporter.h"
#include "support/text_reader.h"

namespace robustness {
namespace {

using testsupport::MemoryFigures;
using testsupport::ProcessMemory;
using testsupport::RunningExporter;
using testsupport::SampleValue;
using testsupport::SanitizerReport;
using testsupport::Scrape;
using testsupport::ScrapeMetrics;
using testsupport::TempDir;
using testsupport::WriteFile;

using Clock = std::chrono::steady_clock;

double EnvNumber(const char* name, double fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atof(value) : fallback;
}

// Appends trigger lines and unparsable error lines (a "2" line without
// three blanks in a row), each carrying a sequence number, in writes that
// end anywhere.
class Appender {
 public:
  explicit Appender(const std::string& path) : fd_(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}
  ~Appender() { close(fd_); }

  bool ok() const { return fd_ >= 0; }

  void AppendBatch() {
    for (int i = 0; i < 8; ++i) {
      const std::string seq = std::to_string(++sequence_);
      if (random_() % 4 == 0) {
        const std::string line = "2 3/14/2024 8:15:42.123 PM bad record " + seq;
        unparsable_.insert(line);
        pending_ += line + "\n";
      } else {
        pending_ += "0 3/14/2024 8:15:42.123 PM Cam" + std::to_string(random_() % 4) + " MOTION " + seq + "\n";
        ++triggers_;
      }
    }
    const size_t cut = random_() % (pending_.size() + 1);
    Write(cut);
  }

  void Finish() { Write(pending_.size()); }

  const std::set<std::string>& unparsable() const { return unparsable_; }
  double triggers() const { return triggers_; }

 private:
  void Write(size_t count) {
    if (count > 0 && write(fd_, pending_.data(), count) == static_cast<ssize_t>(count)) pending_.erase(0, count);
  }

  int fd_;
  std::mt19937 random_{7};
  uint64_t sequence_ = 0;
  std::string pending_;
  std::set<std::string> unparsable_;
  double triggers_ = 0;
};

// What all answers showed, gathered from the client threads.
struct Answers {
  std::mutex mutex;
  std::map<std::string, int> unparsableSeen;  // line -> answers that showed it
  std::vector<std::string> failures;
  int count = 0;

  void Add(const Scrape& scrape) {
    std::lock_guard lock(mutex);
    ++count;
    if (!scrape.ok()) {
      if (failures.size() < 10) failures.push_back(scrape.error);
      return;
    }
    for (const metrics::MetricFamily& family : scrape.families) {
      if (family.name != "sentrova_parse_errors") continue;
      for (const metrics::Sample& sample : family.samples) {
        if (sample.value == 0) continue;
        ++unparsableSeen[sample.labels.at(0).value.str()];
        if (sample.value != 1) failures.push_back("a line counted " + std::to_string(sample.value) + " times");
      }
    }
  }
};

TEST(ConcurrentLoad, SixtyFourClientsScrapeWhileTheLogGrows) {
  const double seconds = EnvNumber("SENTROVA_LOAD_SECONDS", 3);
  const int requestsPerClient = static_cast<int>(EnvNumber("SENTROVA_LOAD_REQUESTS", 300));
  constexpr int kClients = 64;

  TempDir dir;
  const std::string logDir = dir.path() + "/logs/";
  ASSERT_EQ(mkdir(logDir.c_str(), 0755), 0);
  const std::string logFile = logDir + "load.txt";
  WriteFile(logFile, "Sentrova log started\n");
  RunningExporter exporter(logDir);
  ASSERT_EQ(exporter.failure(), "");

  Appender appender(logFile);
  ASSERT_TRUE(appender.ok());
  Answers answers;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::atomic<int> clientsRunning = kClients;

  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      httplib::Client client = exporter.NewClient();
      for (int r = 0; r < requestsPerClient && Clock::now() < deadline; ++r) answers.Add(ScrapeMetrics(client));
      --clientsRunning;
    });
  }
  std::vector<MemoryFigures> memory;
  auto nextSample = Clock::now();
  while (clientsRunning > 0) {
    appender.AppendBatch();
    if (Clock::now() >= nextSample) {
      memory.push_back(ProcessMemory(exporter.pid()));
      nextSample += std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  for (std::thread& client : clients) client.join();
  appender.Finish();

  httplib::Client client = exporter.NewClient();
  const Scrape last = ScrapeMetrics(client);
  answers.Add(last);
  ASSERT_TRUE(last.ok()) << last.error;

  for (const std::string& failure : answers.failures) ADD_FAILURE() << failure;
  int missing = 0;
  int repeated = 0;
  for (const std::string& line : appender.unparsable()) {
    const auto seen = answers.unparsableSeen.find(line);
    if (seen == answers.unparsableSeen.end())
      ++missing;
    else if (seen->second > 1)
      ++repeated;
  }
  EXPECT_EQ(missing, 0) << "unparsable lines that no answer showed";
  EXPECT_EQ(repeated, 0) << "unparsable lines that several answers showed";
  EXPECT_EQ(answers.unparsableSeen.size(), appender.unparsable().size());

  double triggers = 0;
  if (const metrics::MetricFamily* family = testsupport::FindFamily(last.families, "sentrova_triggers")) {
    for (const metrics::Sample& sample : family->samples) triggers += sample.value;
  }
  EXPECT_EQ(triggers, appender.triggers());
  EXPECT_EQ(SampleValue(last.families, "sentrova_parse_errors_total"),
            static_cast<double>(appender.unparsable().size()));

  const MemoryFigures final = ProcessMemory(exporter.pid());
  std::printf("load: %d clients, %d answers in %.1f s, %.0f trigger lines and %zu unparsable lines written\n", kClients,
              answers.count, seconds, appender.triggers(), appender.unparsable().size());
  std::printf("load: exporter resident memory");
  for (size_t i = 0; i < memory.size(); i += std::max<size_t>(1, memory.size() / 10)) {
    std::printf(" %.1f", memory[i].resident / 1048576);
  }
  std::printf(" MiB, at the end %.1f MiB, peak %.1f MiB\n", final.resident / 1048576, final.peak / 1048576);

  exporter.Stop();
  EXPECT_EQ(SanitizerReport(exporter.StandardError()), "");
}

}  // namespace
}  // namespace robustness
