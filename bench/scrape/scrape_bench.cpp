// Measures scrape passes over generated log files of several sizes:
//  - a full pass (the first after start: the whole file is read and every
//    line after line 1 classified) in MB/s and lines/s, beside `wc -l` on
//    the same page-cached file in the same run;
//  - a pass with no new lines and one with 1,000 new lines, both resuming
//    at the remembered position;
//  - the peak resident memory of the process.
//
// scrape_bench [--large] [--dir DIR]
// Sizes: 1 MiB; with --large, or SENTROVA_BENCH_LARGE=1 in the
// environment, also 100 MiB and 1 GiB. Files go to a temporary directory
// under DIR (default: the system's temporary directory) and are removed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/catalogue.h"
#include "loggen/log_generator.h"
#include "sentrova/parser_state.h"
#include "sentrova/scrape_pass.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class DiscardingSink final : public metrics::MetricSink {
 public:
  void Send(metrics::Metric) override {}
};

double SecondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Wall time of `wc -l path`, its output discarded, process start included.
double WcSeconds(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "wc", flag = "-l", file = path;
  char* argv[] = {program.data(), flag.data(), file.data(), nullptr};
  pid_t pid = 0;
  const double seconds = SecondsOf([&] {
    if (posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
  });
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Passes {
  const exporter::MetricInfo& primary;
  std::vector<exporter::MetricInfo> secondary;

  double Run(sentrova::ParserState& state, const std::string& logpath) const {
    DiscardingSink sink;
    return SecondsOf([&] { sentrova::ScrapePass(state, sink, primary, secondary, logpath); });
  }
};

Passes CataloguePasses() {
  const exporter::Metrics& catalogue = exporter::sentrovaServerMetrics();
  Passes passes{catalogue.at(1), {}};
  for (int number : *catalogue.at(1).SecondaryCollect) passes.secondary.push_back(catalogue.at(number));
  return passes;
}

void Measure(const std::string& root, const char* label, uint64_t bytes, const Passes& passes) {
  const std::string logpath = root + "/" + label + "/";
  std::filesystem::create_directories(logpath);
  const std::string path = logpath + "server.log";
  loggen::LogGenerator generator(42);
  const auto lines = loggen::AppendBytes(path, generator, bytes);
  if (!lines.ok()) {
    std::fprintf(stderr, "%s\n", lines.status().message().c_str());
    std::exit(1);
  }
  const double megabytes = static_cast<double>(bytes) / 1e6;

  WcSeconds(path);  // the file is in the page cache from here on
  std::vector<double> wc, full;
  std::unique_ptr<sentrova::ParserState> state;
  for (int round = 0; round < 3; ++round) {
    wc.push_back(WcSeconds(path));
    state = std::make_unique<sentrova::ParserState>();
    full.push_back(passes.Run(*state, logpath));
  }
  const double wcBest = *std::min_element(wc.begin(), wc.end());
  const double fullBest = *std::min_element(full.begin(), full.end());

  std::vector<double> unchanged;
  for (int round = 0; round < 21; ++round) unchanged.push_back(passes.Run(*state, logpath));
  std::vector<double> thousandNew;
  for (int round = 0; round < 11; ++round) {
    if (auto status = loggen::AppendLines(path, generator, 1000); !status.ok()) {
      std::fprintf(stderr, "%s\n", status.message().c_str());
      std::exit(1);
    }
    thousandNew.push_back(passes.Run(*state, logpath));
  }

  std::printf("%-8s %11llu %9.1f ms %7.0f %11.0f %9.1f ms %7.0f %6.2fx %9.1f us %9.1f us %8ld\n", label,
              static_cast<unsigned long long>(*lines), fullBest * 1e3, megabytes / fullBest,
              static_cast<double>(*lines) / fullBest, wcBest * 1e3, megabytes / wcBest, fullBest / wcBest,
              Median(unchanged) * 1e6, Median(thousandNew) * 1e6, PeakRssKiB());
  std::fflush(stdout);
  std::filesystem::remove_all(root + "/" + label);
}

}  // namespace

int main(int argc, char** argv) {
  const char* large = std::getenv("SENTROVA_BENCH_LARGE");
  bool withLarge = large != nullptr && std::string_view(large) == "1";
  std::string base = std::filesystem::temp_directory_path().string();
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--large") {
      withLarge = true;
    } else if (argument == "--dir" && i + 1 < argc) {
      base = argv[++i];
    } else {
      std::fprintf(stderr, "usage: scrape_bench [--large] [--dir DIR]\n");
      return 2;
    }
  }
  std::string root = base + "/sentrova-bench-XXXXXX";
  if (mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }

  const Passes passes = CataloguePasses();
  std::printf("%-8s %11s %12s %7s %11s %12s %7s %7s %12s %12s %8s\n", "file", "lines", "full pass", "MB/s", "lines/s",
              "wc -l", "MB/s", "pass/wc", "0 new", "1000 new", "peak KiB");
  Measure(root, "1MiB", 1ull << 20, passes);
  if (withLarge) {
    Measure(root, "100MiB", 100ull << 20, passes);
    Measure(root, "1GiB", 1ull << 30, passes);
  }
  std::filesystem::remove_all(root);
  return 0;
}
