// Real clients of the endpoint: a Prometheus server that scrapes it, in the
// text format and in the protobuf format, and promtool's check of a body.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "endpoint/log_path.h"
#include "endpoint/metrics_handler.h"
#include "endpoint/metrics_registry.h"
#include "endpoint/routes.h"
#include "http/running_server.h"
#include "support/child_process.h"
#include "support/files.h"

namespace endpoint {
namespace {

using http::testing::RunningServer;
using testsupport::ChildProcess;
using testsupport::ReadWholeFile;
using testsupport::TempDir;

constexpr auto kPatience = std::chrono::seconds(30);

std::string SampleLogs() { return PrepareLogPath(SENTROVA_SOURCE_DIR "/examples/logs", '/'); }

// A loopback port that is free now.
int FreePort() {
  http::Server probe{http::RouteTable()};
  return probe.Listen("127.0.0.1:0").ok() ? probe.port() : 0;
}

// The metrics route over the exporter's registry on the sample logs, with
// the Accept header and the content type of every scrape recorded.
class RecordedScrapes {
 public:
  http::RouteTable Routes() {
    auto handler = std::make_shared<MetricsHandler>(NewRegistry(SampleLogs()));
    http::RouteTable routes;
    EXPECT_TRUE(routes
                    .Add("/metrics",
                         [this, handler](const http::Request& request) {
                           http::Response response = handler->Serve(request);
                           std::lock_guard lock(mutex_);
                           for (const auto& [name, value] : response.headers) {
                             if (name == "Content-Type") seen_.push_back({request.Header("Accept"), value});
                           }
                           return response;
                         })
                    .ok());
    return routes;
  }

  // Pairs of the Accept header of a scrape and the content type it got.
  std::vector<std::pair<std::string, std::string>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> seen_;
};

// Waits until Prometheus at `port` reports the scrape target up; returns
// the last answer of its query API.
std::string WaitUntilTargetIsUp(int port, ChildProcess& prometheus) {
  httplib::Client api("127.0.0.1", port);
  api.set_connection_timeout(2);
  api.set_read_timeout(5);
  const re2::RE2 up(R"("metric":\{[^}]*"job":"endpoint"[^}]*\},"value":\[[0-9.]+,"1"\])");
  std::string last;
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < deadline && prometheus.running();
       std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
    if (const auto response = api.Get("/api/v1/query?query=up"); response && response->status == 200) {
      last = response->body;
      if (re2::RE2::PartialMatch(last, up)) return last;
    }
  }
  return "not up; last answer: " + last;
}

class PrometheusScrape : public ::testing::TestWithParam<bool> {};

TEST_P(PrometheusScrape, TargetIsUp) {
  const bool protobuf = GetParam();
  RecordedScrapes scrapes;
  RunningServer server(scrapes.Routes());
  ASSERT_TRUE(server.listening().ok()) << server.listening().message();

  TempDir dir;
  std::ofstream(dir.path() + "/prometheus.yml") << "global:\n"
                                                   "  scrape_interval: 1s\n"
                                                   "  scrape_timeout: 1s\n"
                                                   "scrape_configs:\n"
                                                   "  - job_name: endpoint\n"
                                                   "    static_configs:\n"
                                                   "      - targets: ['127.0.0.1:"
                                                << server.port() << "']\n";
  const int apiPort = FreePort();
  ASSERT_GT(apiPort, 0);
  std::vector<std::string> argv = {
      "/usr/bin/prometheus",
      "--config.file=" + dir.path() + "/prometheus.yml",
      "--storage.tsdb.path=" + dir.path() + "/data",
      "--web.listen-address=127.0.0.1:" + std::to_string(apiPort),
  };
  // Native histograms need the protobuf format, so Prometheus asks for it.
  if (protobuf) argv.push_back("--enable-feature=native-histograms");

  {
    const std::string log = dir.path() + "/prometheus.log";
    testsupport::ProcessOptions toLog;
    toLog.outputFile = log;
    toLog.errorFile = log;
    ChildProcess prometheus(argv[0], {argv.begin() + 1, argv.end()}, toLog);
    const std::string answer = WaitUntilTargetIsUp(apiPort, prometheus);
    EXPECT_EQ(answer.rfind("not up", 0), std::string::npos) << answer << "\nPrometheus said:\n"
                                                            << ReadWholeFile(dir.path() + "/prometheus.log");
  }

  const auto seen = scrapes.seen();
  ASSERT_FALSE(seen.empty());
  for (const auto& [accept, contentType] : seen) {
    const bool askedForProtobuf = accept.find("application/vnd.google.protobuf") != std::string::npos;
    EXPECT_EQ(askedForProtobuf, protobuf) << accept;
    EXPECT_EQ(contentType, protobuf ? "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
                                      "encoding=delimited"
                                    : "text/plain; version=0.0.4; charset=utf-8")
        << accept;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PrometheusScrape, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Protobuf" : "Text"; });

// promtool parses the body and lints the names. The exported names are
// fixed, and some of them go against its naming advice (a "_total" gauge, a
// counter without "_total", hours instead of seconds), for which it exits
// with 3; any other finding, and every parse error, fails the test.
TEST(Promtool, ChecksAScrapeBody) {
  RunningServer server(NewRoutes(NewRegistry(SampleLogs()), "/metrics").value());
  ASSERT_TRUE(server.listening().ok());
  httplib::Client client = server.NewClient();
  const auto response = client.Get("/metrics");
  ASSERT_TRUE(response);
  ASSERT_EQ(response->status, 200);

  TempDir dir;
  const std::string findings = dir.path() + "/promtool.out";
  const std::string command = "/usr/bin/promtool check metrics >" + findings + " 2>&1";
  FILE* promtool = popen(command.c_str(), "w");
  ASSERT_NE(promtool, nullptr);
  fwrite(response->body.data(), 1, response->body.size(), promtool);
  const int status = pclose(promtool);
  ASSERT_TRUE(WIFEXITED(status)) << status;

  const std::string said = ReadWholeFile(findings);
  const int code = WEXITSTATUS(status);
  ASSERT_TRUE(code == 0 || code == 3) << "promtool exit status " << code << ":\n"
                                      << said << "\nbody:\n"
                                      << response->body;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    const bool namingAdvice =
        line.find(" suffix") != std::string::npos || line.find(" use base unit ") != std::string::npos;
    EXPECT_TRUE(namingAdvice) << "promtool: " << line;
  }
}

}  // namespace
}  // namespace endpoint
