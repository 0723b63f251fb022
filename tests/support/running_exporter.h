#pragma once
// The exporter under test as a child process: it serves a log directory on
// a free loopback port, its output goes to files (a long run logs more than
// a pipe holds), and it is scraped over HTTP with explicit, generous time
// limits so that a loaded machine slows a test down without failing it.
//
// The exporter under test is SENTROVA_EXPORTER_UNDER_TEST when set, words
// separated by blanks (for example "wine /path/sentrova_exporter.exe" for
// the Windows program), or else the program of this build.

#include <sys/types.h>

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/family.h"
#include "support/child_process.h"
#include "support/files.h"

namespace testsupport {

// Runs the exporter under test with `arguments` to its end (at most
// `timeout`), its output captured.
RunResult RunExporter(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Starts the exporter under test with `arguments`, its output captured
// through pipes.
std::unique_ptr<ChildProcess> StartExporter(const std::vector<std::string>& arguments);

// The text samples of one family: the label pairs "name=value" joined by
// "," in the order written (by label name), mapped to the value.
using Samples = std::map<std::string, double>;

// One scrape of a metrics path: the status (0 when the request failed),
// the body, and the families when the body is a well-formed exposition.
struct Scrape {
  int status = 0;
  std::string body;
  std::string error;  // why the request failed, the status was not 200 or the body did not parse
  std::vector<metrics::MetricFamily> families;  // in the order written

  bool ok() const { return status == 200 && error.empty(); }
  // The samples of the family `name`; empty when it is not in the body.
  Samples Of(std::string_view name) const;
  // The names of the families written, in order, of those that begin with
  // `prefix`.
  std::vector<std::string> FamilyNames(std::string_view prefix = "sentrova_") const;
};

// GET `path` (and `headers`); the body is read as text exposition when
// the status is 200 and `parse` holds.
Scrape ScrapeMetrics(httplib::Client& client, const std::string& path = "/metrics",
                     const httplib::Headers& headers = {}, bool parse = true);

struct ExporterOptions {
  std::vector<std::string> extraArguments;
  // Run it as the user "nobody" when this process is root, so that
  // permission bits keep it out as they would keep out a service account.
  bool unprivileged = false;
  // Standard output other than a file; standard error still goes to one.
  StandardOutput standardOutput = StandardOutput::kCaptured;
  // When set, its limit of open descriptors (which it cannot raise).
  std::size_t maxOpenFiles = 0;
};

class RunningExporter {
 public:
  // Starts the exporter with --logpath `logpath` and waits until it accepts
  // connections, by which time its start-up pass has run. Check failure()
  // before use.
  explicit RunningExporter(const std::string& logpath, ExporterOptions options = {});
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
  // open between requests and asks for no compression, as Prometheus does.
  httplib::Client NewClient() const;

  // GET /metrics on a new connection; a failed request or a malformed 200
  // body is a test failure.
  Scrape Get();
  // GET /metrics with the header Accept: `accept`; the body is left as sent.
  Scrape GetRaw(const std::string& accept);

  // Ends the exporter (SIGTERM, SIGKILL after ten seconds).
  void Stop();
  // What it wrote so far.
  std::string StandardOutput() const;
  std::string StandardError() const;
  // Standard output so far, time stamps taken off.
  std::string Output() const;

 private:
  bool Start(const std::string& logpath);
  bool WaitUntilListening();
  // A client with the time limits of every request here.
  httplib::Client Client() const;

  ExporterOptions options_;
  TempDir outputDir_;
  std::string outPath_;
  std::string errPath_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::string failure_;
};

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

// A complete error line of the server whose message is `text`: the
// exporter counts it under sentrova_logerror{error="<text>"}.
std::string ErrorLine(std::string_view text);

}  // namespace testsupport
