/*
 * Runs the exporter as a child process on a loopback port and gives the tests ways to scrape it,
 * read its output and measure its memory. Constructing a RunningExporter goes through Start, which
 * launches the child, and WaitUntilListening, which polls it until a connection succeeds. Both
 * leave their reason in failure_, which the caller must look at before using a client. The free
 * functions keep no state of their own: they work on a client, a text, a process id or a file path
 * handed to them.
 */
#include "robustness/exporter_under_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/text_reader.h"

namespace robustness {
namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// one.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

using namespace std::string_literals;

// The exporter under test: SENTROVA_EXPORTER_UNDER_TEST, words separated by
// blanks (for example "wine /path/sentrova_exporter.exe" for the Windows
// program), or else the program of this build.
std::vector<std::string> ExporterCommand() {
  std::vector<std::string> words;
  const char* command = std::getenv("SENTROVA_EXPORTER_UNDER_TEST");
  std::istringstream in(command != nullptr ? command : "");
  // Quotes have no meaning here: a path that contains a blank becomes two words.
  for (std::string word; in >> word;) words.push_back(word);
  // Reached when the variable is unset, empty or only blanks, so ExporterCommand returns at least
  // one word and Start may take front().
  if (words.empty()) words.push_back(SENTROVA_EXPORTER_BINARY);
  return words;
}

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

RunningExporter::RunningExporter(const std::string& logpath, const std::string& outputDir, ExporterOptions options)
    : options_(std::move(options)), outPath_(outputDir + "/exporter.out"), errPath_(outputDir + "/exporter.err") {
  // The port is free when chosen, but another process may take it before
  // the exporter binds it; then try another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt picks a new port and has its own 30 seconds. After the last failed one,
    // failure_ keeps that attempt's reason and process_ is null.
    if (Start(logpath) && WaitUntilListening()) return;
    Stop();
  }
}

RunningExporter::~RunningExporter() { Stop(); }

bool RunningExporter::Start(const std::string& logpath) {
  port_ = e2e::FreeLoopbackPort();
  std::vector<std::string> arguments = ExporterCommand();
  const std::string program = arguments.front();
  arguments.erase(arguments.begin());
  // The s suffixes make every element a std::string, which the braced list needs to have a single
  // element type.
  for (const std::string& argument :
       {"--logpath"s, logpath, "--telemetry.addr"s, "127.0.0.1:" + std::to_string(port_)}) {
    arguments.push_back(argument);
  }
  arguments.insert(arguments.end(), options_.extraArguments.begin(), options_.extraArguments.end());
  try {
    process_ = std::make_unique<e2e::ExporterProcess>(
        program, arguments, e2e::ProcessOptions{outPath_, errPath_, options_.unprivileged, options_.standardOutput});
  } catch (const std::exception&) {
    failure_ = "cannot start " + program;
    return false;
  }
  return true;
}

bool RunningExporter::WaitUntilListening() {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    // Checked before connecting, so that an early exit is reported at once with its output instead
    // of after the full wait.
    if (!Alive()) {
      const e2e::RunResult ended = process_->finish(std::chrono::milliseconds(0));
      // Follows the shell's convention for signals: a child killed by SIGSEGV (11) is reported as
      // 139.
      const int exitStatus = ended.killed ? 128 + ended.signal : ended.exitStatus;
      failure_ = "the exporter ended early (" + std::to_string(exitStatus) + "); standard error: " + StandardError() +
                 "; standard output: " + StandardOutput();
      return false;
    }
    if (Connects(port_)) {
      // Drops the reason left by an earlier attempt, since an empty failure_ means success.
      failure_.clear();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure_ = "the exporter did not listen within 30 seconds";
  return false;
}

bool RunningExporter::Alive() { return process_ && process_->running(); }

void RunningExporter::Stop() {
  if (!process_) return;
  process_->terminate();
  process_->finish(std::chrono::seconds(10));
  // With process_ null, a second Stop, including the destructor's, returns at once, and pid()
  // gives -1.
  process_.reset();
}

httplib::Client RunningExporter::NewClient() const {
  httplib::Client client("127.0.0.1", port_);
  // One connection for all its requests, as Prometheus keeps one.
  client.set_keep_alive(true);
  client.set_decompress(false);
  client.set_connection_timeout(10);
  client.set_read_timeout(60);
  client.set_write_timeout(60);
  return client;
}

std::string RunningExporter::StandardOutput() const { return ReadWholeFile(outPath_); }
std::string RunningExporter::StandardError() const { return ReadWholeFile(errPath_); }

Scrape ScrapeMetrics(httplib::Client& client, const std::string& path) {
  Scrape scrape;
  const httplib::Result response = client.Get(path.c_str());
  if (!response) {
    scrape.error = "request failed: " + httplib::to_string(response.error());
    return scrape;
  }
  scrape.status = response->status;
  // Copied before the checks below, so a refused or malformed scrape still carries its body for
  // the test's message.
  scrape.body = response->body;
  if (scrape.status != 200) {
    scrape.error = "status " + std::to_string(scrape.status) + ": " + scrape.body;
    return scrape;
  }
  auto families = testsupport::ParseTextFormat(scrape.body);
  if (!families.ok()) {
    scrape.error = "malformed exposition: " + families.status().message();
    return scrape;
  }
  scrape.families = std::move(families.value());
  return scrape;
}

// A missing family, a missing sample and a sample of value 0 all give 0.
double SampleValue(const std::vector<metrics::MetricFamily>& families, const std::string& name,
                   std::vector<metrics::LabelPair> labels) {
  const metrics::MetricFamily* family = testsupport::FindFamily(families, name);
  if (family == nullptr) return 0;
  return testsupport::FindSample(*family, std::move(labels)).value_or(0);
}

std::string SanitizerReport(const std::string& output) {
  for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                             "ThreadSanitizer:", "runtime error:"}) {
    const size_t at = output.find(marker);
    // Keeps up to 200 characters before the marker for context: a marker at 1000 gives 800 to
    // 4799, one at 150 starts at 0.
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
    // The kernel gives these figures in kB units of 1024 bytes, so 2048 becomes 2097152.
    if (field == "VmRSS:" && status >> kibibytes) figures.resident = kibibytes * 1024;
    if (field == "VmHWM:" && status >> kibibytes) figures.peak = kibibytes * 1024;
  }
  return figures;
}

void WriteFile(const std::string& path, const std::string& content, long mtime) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  // The stream must be closed by now: a later flush would set the modification time to the present
  // again.
  if (mtime != 0) SetModificationTime(path, mtime);
}

void SetModificationTime(const std::string& path, long mtime) {
  // The first entry is the access time, the second the modification time; both get whole seconds.
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace robustness
