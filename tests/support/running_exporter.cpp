/*
 * Starts the exporter under test as a child process, waits until it listens, scrapes it over HTTP
 * and gathers what it printed. The RunningExporter constructor picks a port, launches the child
 * and probes the port; any reason for giving up lands in failure_ instead of being thrown. Scrapes
 * go through ScrapeMetrics, which records errors in the Scrape, and Get() and GetRaw() turn some
 * of these into test failures. The helpers at the end read sample values, sanitizer reports and
 * memory figures for the tests' checks.
 */
#include "support/running_exporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/text_reader.h"
#include "support/time_stamps.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

// Time limits of every request, far above what a scrape takes, so that
// only a hung exporter fails a test.
constexpr int kConnectSeconds = 10;
constexpr int kReadWriteSeconds = 60;

// The exporter under test as program and leading arguments.
std::vector<std::string> ExporterCommand() {
  // Splitting is by blanks alone, without quoting, so a path with a blank in it comes apart. A
  // variable that is unset or holds only blanks leaves no words, and the program of this build is
  // used.
  std::vector<std::string> words;
  const char* command = std::getenv("SENTROVA_EXPORTER_UNDER_TEST");
  std::istringstream in(command != nullptr ? command : "");
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) words.push_back(SENTROVA_EXPORTER_BINARY);
  return words;
}

// The first word is the program and the others go ahead of the test's arguments: "wine a.exe" with
// {"--logpath", "d/"} runs wine with a.exe, --logpath, d/.
std::unique_ptr<ChildProcess> StartCommand(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  std::vector<std::string> command = ExporterCommand();
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return std::make_unique<ChildProcess>(program, command, options);
}

// Opens a connection and closes it without sending a request; it shows only that some process
// accepts on the port.
bool Connects(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

RunResult RunExporter(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
  return StartExporter(arguments)->finish(timeout);
}

std::unique_ptr<ChildProcess> StartExporter(const std::vector<std::string>& arguments) {
  return StartCommand(arguments, {});
}

Samples Scrape::Of(std::string_view name) const {
  Samples samples;
  const metrics::MetricFamily* family = FindFamily(families, name);
  if (family == nullptr) return samples;
  for (const metrics::Sample& sample : family->samples) {
    // Labels a="1" and b="2" give the key "a=1,b=2"; a sample without labels has the key "".
    std::string key;
    for (const metrics::LabelPair& label : sample.labels) {
      if (!key.empty()) key += ",";
      key.append(label.name).append("=").append(label.value);
    }
    samples[key] = sample.value;
  }
  return samples;
}

std::vector<std::string> Scrape::FamilyNames(std::string_view prefix) const {
  std::vector<std::string> names;
  for (const metrics::MetricFamily& family : families) {
    // With position 0 rfind looks at the start only, so this tests for a prefix; an empty prefix
    // takes in all families.
    if (family.name.rfind(prefix, 0) == 0) names.push_back(family.name);
  }
  return names;
}

Scrape ScrapeMetrics(httplib::Client& client, const std::string& path, const httplib::Headers& headers, bool parse) {
  Scrape scrape;
  const httplib::Result response = client.Get(path, headers);
  if (!response) {
    // The status stays 0 here, which is how Get() and GetRaw() tell a request that failed from an
    // answer with an error status.
    scrape.error = "request failed: " + httplib::to_string(response.error());
    return scrape;
  }
  scrape.status = response->status;
  scrape.body = response->body;
  if (scrape.status != 200) {
    scrape.error = "status " + std::to_string(scrape.status) + ": " + scrape.body;
    return scrape;
  }
  // A 200 answer left unparsed has no error and no families, so ok() holds while Of() finds
  // nothing.
  if (!parse) return scrape;
  auto families = ParseTextFormat(scrape.body);
  if (!families.ok()) {
    scrape.error = "malformed exposition: " + families.status().message();
    return scrape;
  }
  scrape.families = std::move(families.value());
  return scrape;
}

// outputDir_ is declared ahead of the two paths, so it exists when they are built from it. When
// all three attempts fail, failure_ keeps the reason of the last and no child is left running.
RunningExporter::RunningExporter(const std::string& logpath, ExporterOptions options)
    : options_(std::move(options)),
      outPath_(outputDir_.path() + "/exporter.out"),
      errPath_(outputDir_.path() + "/exporter.err") {
  // The port is free when chosen, but another process may take it before
  // the exporter binds it; then try another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Start(logpath) && WaitUntilListening()) return;
    Stop();
  }
}

RunningExporter::~RunningExporter() { Stop(); }

bool RunningExporter::Start(const std::string& logpath) {
  port_ = FreeLoopbackPort();
  std::vector<std::string> arguments = {"--logpath"s, logpath, "--telemetry.addr"s,
                                        "127.0.0.1:" + std::to_string(port_)};
  arguments.insert(arguments.end(), options_.extraArguments.begin(), options_.extraArguments.end());
  // An exception from starting the child becomes a reason in failure_, so the constructor can go
  // on to its next attempt.
  try {
    process_ = StartCommand(arguments, ProcessOptions{outPath_, errPath_, options_.unprivileged,
                                                      options_.standardOutput, options_.maxOpenFiles});
  } catch (const std::exception& e) {
    failure_ = e.what();
    return false;
  }
  return true;
}

bool RunningExporter::WaitUntilListening() {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    // Checked ahead of the port: if another process took it, the exporter is gone but a connection
    // would still succeed, and the test would talk to a stranger.
    if (!Alive()) {
      const RunResult ended = process_->finish(std::chrono::milliseconds(0));
      // A killed process is shown as a shell would show it: signal 11 gives 139.
      const int exitStatus = ended.killed ? 128 + ended.signal : ended.exitStatus;
      failure_ = "the exporter ended early (" + std::to_string(exitStatus) + "); standard error: " + StandardError() +
                 "; standard output: " + StandardOutput();
      return false;
    }
    if (Connects(port_)) {
      // An earlier attempt may have left its reason here, and callers take a text that is not
      // empty for a failure.
      failure_.clear();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure_ = "the exporter did not listen within 30 seconds";
  return false;
}

bool RunningExporter::Alive() { return process_ && process_->running(); }

httplib::Client RunningExporter::Client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(kConnectSeconds);
  client.set_read_timeout(kReadWriteSeconds);
  client.set_write_timeout(kReadWriteSeconds);
  return client;
}

httplib::Client RunningExporter::NewClient() const {
  httplib::Client client = Client();
  client.set_keep_alive(true);
  client.set_decompress(false);
  return client;
}

Scrape RunningExporter::Get() {
  httplib::Client client = Client();
  Scrape scrape = ScrapeMetrics(client);
  // Other statuses, such as 503, are not reported here, so that a test may expect them; the caller
  // finds them in the status and error of the result.
  if (scrape.status == 0 || (scrape.status == 200 && !scrape.error.empty())) ADD_FAILURE() << scrape.error;
  return scrape;
}

Scrape RunningExporter::GetRaw(const std::string& accept) {
  httplib::Client client = Client();
  // Not parsed, since the answer to a chosen Accept header need not be in the text format.
  Scrape scrape = ScrapeMetrics(client, "/metrics", httplib::Headers{{"Accept", accept}}, false);
  if (scrape.status == 0) ADD_FAILURE() << scrape.error;
  return scrape;
}

// May be called again: once process_ is reset, a second call, such as the destructor's, returns at
// once. The output files last as long as outputDir_, so StandardOutput() and StandardError() still
// work after the exporter has ended.
void RunningExporter::Stop() {
  if (!process_) return;
  process_->terminate();
  process_->finish(std::chrono::seconds(10));
  process_.reset();
}

std::string RunningExporter::StandardOutput() const { return ReadWholeFile(outPath_); }
std::string RunningExporter::StandardError() const { return ReadWholeFile(errPath_); }
std::string RunningExporter::Output() const { return WithoutTimeStamps(StandardOutput()); }

double SampleValue(const std::vector<metrics::MetricFamily>& families, const std::string& name,
                   std::vector<metrics::LabelPair> labels) {
  const metrics::MetricFamily* family = FindFamily(families, name);
  if (family == nullptr) return 0;
  // A missing sample and one whose value is 0 look the same; use FindSample where the difference
  // matters.
  return FindSample(*family, std::move(labels)).value_or(0);
}

std::string SanitizerReport(const std::string& output) {
  for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                             "ThreadSanitizer:", "runtime error:"}) {
    const size_t at = output.find(marker);
    // Keeps up to 200 characters ahead of the marker: found at 500, the text starts at 300; found
    // at 50, it starts at 0, where an unchecked subtraction would wrap around. The result is cut
    // at 4000 characters.
    if (at != std::string::npos) return output.substr(at > 200 ? at - 200 : 0, 4000);
  }
  return "";
}

MemoryFigures ProcessMemory(pid_t pid) {
  MemoryFigures figures;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  double kibibytes = 0;
  while (status >> field) {
    // The file is read word by word, and a number is taken only right after its label. "VmRSS:
    // 2048 kB" gives 2048 * 1024 = 2097152 bytes. When the process is gone the file does not open
    // and both figures stay 0.
    if (field == "VmRSS:" && status >> kibibytes) figures.resident = kibibytes * 1024;
    if (field == "VmHWM:" && status >> kibibytes) figures.peak = kibibytes * 1024;
  }
  return figures;
}

std::string ErrorLine(std::string_view text) {
  // The time is fixed, so equal texts give equal lines. The text goes in as it is: a line feed
  // within it would split the line in two.
  return "2 7/14/2023 3:00:01.017 PM\tServer\t\t\t" + std::string(text) + "\n";
}

}  // namespace testsupport
