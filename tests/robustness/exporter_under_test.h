#pragma once
// The real exporter executable as a child process for the robustness
// tests: it listens on a free loopback port over a log directory, its
// output goes to files (a long run logs more than a pipe holds), and what
// a sanitizer reports in it is found when it stops.

#include <sys/types.h>

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/exporter_process.h"
#include "metrics/family.h"
#include "support/temp_dir.h"

namespace robustness {

using testsupport::TempDir;

struct ExporterOptions {
  std::vector<std::string> extraArguments;
  // Run it as the user "nobody" when this process is root, so that
  // permission bits keep it out as they would keep out a service account.
  bool unprivileged = false;
  // Standard output other than a file; standard error still goes to one.
  e2e::StandardOutput standardOutput = e2e::StandardOutput::kCaptured;
};

class RunningExporter {
 public:
  // Starts the exporter with --logpath `logpath`, standard output and
  // standard error going to files in `outputDir`, and waits until it
  // accepts connections. Check failure() before use.
  RunningExporter(const std::string& logpath, const std::string& outputDir, ExporterOptions options = {});
  // Stops it unless Stop() did.
  ~RunningExporter();
  RunningExporter(const RunningExporter&) = delete;
  RunningExporter& operator=(const RunningExporter&) = delete;

  // Empty while the exporter runs and listens; otherwise why it does not.
  const std::string& failure() const { return failure_; }
  int port() const { return port_; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // Whether the child process still runs.
  bool Alive();

  // A client of it with generous time limits that keeps its connection
  // open between requests and asks for no compression.
  httplib::Client NewClient() const;

  // Ends the exporter (SIGTERM, SIGKILL after ten seconds).
  void Stop();
  // What it wrote so far.
  std::string StandardOutput() const;
  std::string StandardError() const;

 private:
  bool Start(const std::string& logpath);
  bool WaitUntilListening();

  ExporterOptions options_;
  std::string outPath_;
  std::string errPath_;
  std::unique_ptr<e2e::ExporterProcess> process_;
  int port_ = 0;
  std::string failure_;
};

// One scrape of a metrics path: the status (0 when the request failed),
// the body, and the families when the body is a well-formed exposition.
struct Scrape {
  int status = 0;
  std::string body;
  std::string error;  // why the request failed or the body did not parse
  std::vector<metrics::MetricFamily> families;

  bool ok() const { return status == 200 && error.empty(); }
};

Scrape ScrapeMetrics(httplib::Client& client, const std::string& path = "/metrics");

// The value of the sample of family `name` with exactly `labels`, or 0.
double SampleValue(const std::vector<metrics::MetricFamily>& families, const std::string& name,
                   std::vector<metrics::LabelPair> labels = {});

// The first report of AddressSanitizer, UndefinedBehaviorSanitizer,
// LeakSanitizer or ThreadSanitizer in `output`, with what follows it; ""
// when there is none.
std::string SanitizerReport(const std::string& output);

// The resident set size of process `pid` now and its peak, in bytes, from
// /proc; 0 when unknown.
struct MemoryFigures {
  double resident = 0;
  double peak = 0;
};
MemoryFigures ProcessMemory(pid_t pid);

// Writes `content` to `path`, replacing the file; sets its modification
// time to `mtime` seconds since 1970 unless that is 0.
void WriteFile(const std::string& path, const std::string& content, long mtime = 0);
// Sets the modification time of `path`.
void SetModificationTime(const std::string& path, long mtime);

}  // namespace robustness
