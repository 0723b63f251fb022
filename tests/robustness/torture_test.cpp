// The proof that the exporter loses no log event and counts none twice: a
// writer process plays the server (torture_writer.cpp) while this test
// scrapes the real exporter at random intervals; after a final scrape the
// exported counts must equal exactly what the writer wrote.
//
// The run lasts SENTROVA_TORTURE_SECONDS (default 8) seconds with the seed
// SENTROVA_TORTURE_SEED (default: a new one, printed); scripts/torture runs
// it for longer.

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
#include <string>
#include <thread>
#include <vector>

#include "robustness/torture_protocol.h"
#include "support/child_process.h"
#include "support/running_exporter.h"

namespace robustness {
namespace {

using testsupport::RunningExporter;
using testsupport::SampleValue;
using testsupport::SanitizerReport;
using testsupport::Scrape;
using testsupport::ScrapeMetrics;
using testsupport::TempDir;

double EnvNumber(const char* name, double fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atof(value) : fallback;
}

// The writer as a child process, its standard input and output piped.
class WriterProcess {
 public:
  WriterProcess(const std::string& logDir, double seconds, unsigned long long seed)
      : process_(SX_TORTURE_WRITER, {logDir, std::to_string(seconds), std::to_string(seed)}, PipedInput()),
        // A line may take the whole run to come, and more on a loaded machine.
        patience_(std::chrono::seconds(static_cast<long>(seconds) + 300)) {}

  // The next line it printed, without its line feed; false at its end.
  bool ReadLine(std::string& line) { return process_.readLine(line, patience_); }

  void Continue() { process_.writeInput("go\n"); }

  // How it ended by itself: its exit status (-1 when killed) and what it
  // wrote to standard error.
  testsupport::RunResult Wait() { return process_.finish(std::chrono::seconds(60)); }

 private:
  static testsupport::ProcessOptions PipedInput() {
    testsupport::ProcessOptions options;
    options.pipeInput = true;
    return options;
  }

  testsupport::ChildProcess process_;
  std::chrono::seconds patience_;
};

// The value of every sample of the event families, by series key.
std::map<std::string, double> EventSeries(const Scrape& scrape) {
  std::map<std::string, double> series;
  for (const metrics::MetricFamily& family : scrape.families) {
    bool counted = false;
    for (const std::string& name : torture::EventFamilies()) counted = counted || family.name == name;
    if (!counted) continue;
    for (const metrics::Sample& sample : family.samples) {
      std::vector<std::pair<std::string, std::string>> labels;
      for (const metrics::LabelPair& pair : sample.labels) labels.emplace_back(pair.name, pair.value);
      series[torture::SeriesKey(family.name, labels)] = sample.value;
    }
  }
  return series;
}

// Scrapes one at a time and checks that no count ever goes down.
class Scraper {
 public:
  explicit Scraper(RunningExporter& exporter) : client_(exporter.NewClient()) {}

  Scrape Run() {
    std::lock_guard lock(mutex_);
    Scrape scrape = ScrapeMetrics(client_);
    ++scrapes_;
    if (!scrape.ok()) {
      failures_.push_back(scrape.error);
      return scrape;
    }
    for (const auto& [key, value] : EventSeries(scrape)) {
      double& before = highest_[key];
      if (value < before) failures_.push_back(key + " went down from " + std::to_string(before));
      before = value;
    }
    return scrape;
  }

  int scrapes() {
    std::lock_guard lock(mutex_);
    return scrapes_;
  }
  std::vector<std::string> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::mutex mutex_;
  httplib::Client client_;
  std::map<std::string, double> highest_;
  std::vector<std::string> failures_;
  int scrapes_ = 0;
};

TEST(RotationTorture, CountsEveryEventExactlyOnce) {
  const double seconds = EnvNumber("SENTROVA_TORTURE_SECONDS", 8);
  const auto seed = static_cast<unsigned long long>(EnvNumber("SENTROVA_TORTURE_SEED", std::random_device{}()));
  std::printf("torture: %.0f seconds, seed %llu\n", seconds, seed);

  TempDir dir;
  const std::string logDir = dir.path() + "/logs/";
  ASSERT_EQ(mkdir(logDir.c_str(), 0755), 0);
  RunningExporter exporter(logDir);
  ASSERT_EQ(exporter.failure(), "");
  Scraper scraper(exporter);

  WriterProcess writer(logDir, seconds, seed);

  std::atomic<bool> writing = true;
  std::thread poller([&] {
    std::mt19937 random(static_cast<unsigned>(seed));
    while (writing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 60)(random)));
      scraper.Run();
    }
  });

  std::map<std::string, double> expected;
  std::map<std::string, double> stats;
  bool done = false;
  std::string line;
  while (!done && writer.ReadLine(line)) {
    if (line == "sync") {
      scraper.Run();
      writer.Continue();
    } else if (line.rfind("expect ", 0) == 0 || line.rfind("stat ", 0) == 0) {
      const size_t space = line.find(' ');
      const size_t tab = line.rfind('\t');
      auto& into = line[0] == 'e' ? expected : stats;
      into[line.substr(space + 1, tab - space - 1)] = std::atof(line.c_str() + tab + 1);
    } else {
      done = line == "done";
    }
  }
  writing = false;
  poller.join();
  EXPECT_TRUE(done) << "the writer ended without its report";
  const testsupport::RunResult writerRun = writer.Wait();
  EXPECT_EQ(writerRun.exitStatus, 0) << writerRun.err;

  const Scrape last = scraper.Run();
  ASSERT_TRUE(last.ok()) << last.error;
  const std::map<std::string, double> counted = EventSeries(last);

  double written = 0;
  double total = 0;
  double lost = 0;
  double twice = 0;
  double foreign = 0;
  std::vector<std::string> wrong;
  for (const auto& [key, count] : expected) {
    written += count;
    const auto found = counted.find(key);
    const double got = found == counted.end() ? 0 : found->second;
    if (got < count) lost += count - got;
    if (got > count) twice += got - count;
    if (got != count) wrong.push_back(key + ": written " + std::to_string(count) + ", counted " + std::to_string(got));
  }
  for (const auto& [key, got] : counted) {
    total += got;
    if (expected.count(key) == 0 && got != 0) {
      foreign += got;
      wrong.push_back(key + ": never written, counted " + std::to_string(got));
    }
  }
  const double parseErrors = SampleValue(last.families, "sentrova_parse_errors_total");
  const double errorsTotal = SampleValue(last.families, "sentrova_logerror_total");
  const double warningsTotal = SampleValue(last.families, "sentrova_logwarning_total");
  double errorsWritten = 0;
  double warningsWritten = 0;
  for (const auto& [key, count] : expected) {
    if (key.rfind("sentrova_logerror{", 0) == 0) errorsWritten += count;
    if (key.rfind("sentrova_logwarning{", 0) == 0) warningsWritten += count;
  }

  std::printf(
      "torture: events written %.0f, events counted %.0f, lost %.0f, double-counted %.0f, counted but never "
      "written %.0f, parse errors %.0f\n"
      "torture: %.0f lines in %.0f files, %.0f rewrites, %.0f long lines, %.0f writes, %d scrapes (%.0f synced)\n",
      written, total, lost, twice, foreign, parseErrors, stats["lines"], stats["files"], stats["rewrites"],
      stats["long lines"], stats["writes"], scraper.scrapes(), stats["syncs"]);
  for (const std::string& entry : wrong) ADD_FAILURE() << entry;
  EXPECT_GT(written, 0);
  EXPECT_EQ(written, stats["events"]);
  EXPECT_EQ(parseErrors, 0);
  EXPECT_EQ(errorsTotal, errorsWritten);
  EXPECT_EQ(warningsTotal, warningsWritten);
  for (const std::string& failure : scraper.failures()) ADD_FAILURE() << failure;

  exporter.Stop();
  EXPECT_EQ(SanitizerReport(exporter.StandardError()), "");
}

}  // namespace
}  // namespace robustness
