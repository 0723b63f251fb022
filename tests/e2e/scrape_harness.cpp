/*
 * Prepares log directories with modification times chosen by the test, runs the real exporter on
 * them as a child process, and scrapes it over HTTP. A test fills a LogDir, starts a
 * RunningExporter on its path, changes the directory and scrapes again; Scrape then looks up the
 * parsed families by name. Modification times are set after the content is written, because the
 * exporter picks its log file by them. Problems are recorded as test failures and the helpers
 * still return, so a caller may get an empty result.
 */
#include "e2e/scrape_harness.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/text_reader.h"

namespace e2e {

using namespace std::chrono_literals;

LogDir::LogDir() : path_(dir_.path() + "/") {}

void LogDir::Write(const std::string& name, std::string_view content, int64_t seconds, long nanoseconds) const {
  {
    // The inner block closes the file before SetTime runs; buffered bytes flushed later would move
    // the modification time to the present again.
    std::ofstream file(path_ + name, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) ADD_FAILURE() << "cannot write " << name;
  }
  SetTime(name, seconds, nanoseconds);
}

void LogDir::Append(const std::string& name, std::string_view content, int64_t seconds) const {
  {
    std::ofstream file(path_ + name, std::ios::binary | std::ios::app);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) ADD_FAILURE() << "cannot append to " << name;
  }
  SetTime(name, seconds, 0);
}

void LogDir::MakeDirectory(const std::string& name, int64_t seconds) const {
  if (mkdir((path_ + name).c_str(), 0755) != 0) ADD_FAILURE() << "cannot make directory " << name;
  SetTime(name, seconds, 0);
}

void LogDir::MakeFifo(const std::string& name, int64_t seconds) const {
  if (mkfifo((path_ + name).c_str(), 0644) != 0) ADD_FAILURE() << "cannot make FIFO " << name;
  SetTime(name, seconds, 0);
}

void LogDir::MakeSocket(const std::string& name, int64_t seconds) const {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = path_ + name;
  if (path.size() >= sizeof address.sun_path) ADD_FAILURE() << "socket path too long: " << path;
  // The address starts zeroed and at most size - 1 bytes are copied, so the path ends in a null
  // byte even when cut short.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "cannot bind " << path;
  // The entry that bind made stays in the directory after this, a socket on which nothing listens.
  close(fd);
  SetTime(name, seconds, 0);
}

void LogDir::MakeSymlink(const std::string& name, const std::string& target) const {
  // No SetTime here: it follows links and would change the time of the target.
  if (symlink(target.c_str(), (path_ + name).c_str()) != 0) ADD_FAILURE() << "cannot link " << name;
}

void LogDir::Remove(const std::string& name) const { std::filesystem::remove_all(path_ + name); }

void LogDir::SetTime(const std::string& name, int64_t seconds, long nanoseconds) const {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  if (utimensat(AT_FDCWD, (path_ + name).c_str(), times, 0) != 0) ADD_FAILURE() << "cannot set the time of " << name;
}

Samples Scrape::Of(std::string_view name) const {
  Samples samples;
  const metrics::MetricFamily* family = testsupport::FindFamily(families, name);
  if (family == nullptr) return samples;
  for (const metrics::Sample& sample : family->samples) {
    std::string key;
    for (const metrics::LabelPair& label : sample.labels) {
      if (!key.empty()) key += ",";
      // Camera Cam1 with type alert gives the key "camera=Cam1,type=alert"; a sample without
      // labels has the empty key.
      key += label.name + "=" + label.value;
    }
    samples[key] = sample.value;
  }
  return samples;
}

std::vector<std::string> Scrape::FamilyNames(std::string_view prefix) const {
  std::vector<std::string> names;
  for (const metrics::MetricFamily& family : families) {
    if (family.name.rfind(prefix, 0) == 0) names.push_back(family.name);
  }
  return names;
}

RunningExporter::RunningExporter(const std::string& logpath) {
  // The port may be taken between our look and the exporter's bind: try
  // again with another one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // When an attempt fails, the next Start puts a new process in process_, which kills and reaps
    // the old one.
    if (Start(logpath)) return;
  }
  ADD_FAILURE() << "the exporter did not start; its output:\n" << Output();
}

bool RunningExporter::Start(const std::string& logpath) {
  port_ = FreeLoopbackPort();
  process_ = std::make_unique<ExporterProcess>(
      SENTROVA_EXPORTER_BINARY,
      std::vector<std::string>{"--logpath", logpath, "--telemetry.addr", "127.0.0.1:" + std::to_string(port_)});
  // The wait also ends when the child closes its output, so an exporter that exits early does not
  // cost the full ten seconds.
  if (!process_->waitForOutput(
          [](const std::string& out) {
            return out.find("Starting Sentrova Exporter http server") != std::string::npos;
          },
          10s)) {
    return false;
  }
  // The listener opens right after that line.
  httplib::Client client("127.0.0.1", port_);
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Any HTTP answer will do, whatever its status. A request for /metrics would itself be a
    // scrape, and a scrape changes what the next one shows.
    if (client.Get("/debug/vars")) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

Scrape RunningExporter::Get() {
  Scrape scrape;
  httplib::Client client("127.0.0.1", port_);
  const httplib::Result result = client.Get("/metrics");
  if (!result) {
    ADD_FAILURE() << "scrape failed: " << httplib::to_string(result.error());
    return scrape;
  }
  scrape.status = result->status;
  scrape.body = result->body;
  if (scrape.status == 200) {
    auto families = testsupport::ParseTextFormat(scrape.body);
    if (families.ok()) {
      scrape.families = std::move(*families);
    } else {
      ADD_FAILURE() << families.status().message() << "\n" << scrape.body;
    }
  }
  return scrape;
}

Scrape RunningExporter::GetRaw(const std::string& accept) {
  Scrape scrape;
  httplib::Client client("127.0.0.1", port_);
  const httplib::Result result = client.Get("/metrics", httplib::Headers{{"Accept", accept}});
  if (!result) {
    ADD_FAILURE() << "scrape failed: " << httplib::to_string(result.error());
    return scrape;
  }
  scrape.status = result->status;
  scrape.body = result->body;
  return scrape;
}

// Works in two steps: a predicate that never holds keeps the first call reading for 20 ms or until
// the output closes, then one that holds at once copies out everything collected since the start.
std::string RunningExporter::Output() {
  // Takes what the exporter has written so far.
  process_->waitForOutput([](const std::string&) { return false; }, 20ms);
  std::string out;
  process_->waitForOutput(
      [&out](const std::string& all) {
        out = all;
        return true;
      },
      0ms);
  return WithoutTimeStamps(out);
}

std::string ErrorLine(std::string_view text) {
  // The newline makes the line complete; tests that need an unfinished line take it off again.
  return "2 7/14/2023 3:00:01.017 PM\tServer\t\t\t" + std::string(text) + "\n";
}

}  // namespace e2e
