#include "endpoint/start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "http/server.h"
#include "support/child_process.h"
#include "support/fake_event_log.h"
#include "support/raw_connection.h"

namespace endpoint {
namespace {

constexpr const char* kStarting = "info: Starting Sentrova Exporter http server";

// How often the start line went to the event log.
long StartLines(testsupport::FakeEventLog& log) {
  const auto lines = log.lines();
  return std::count(lines.begin(), lines.end(), kStarting);
}

const std::string kLogPath = SENTROVA_SOURCE_DIR "/examples/logs";

// Start on the sample logs, on a thread of its own; a start that never
// returns is left running.
std::future<common::Status> StartOnItsOwn(const std::string& metricsPath, const std::string& port,
                                          std::stop_token stop = {}) {
  auto done = std::make_shared<std::promise<common::Status>>();
  auto returned = done->get_future();
  std::thread([=] { done->set_value(start(kLogPath, metricsPath, port, stop)); }).detach();
  return returned;
}

// What start, on the sample logs, returned within thirty seconds; nullopt if it still runs,
// which for these calls is a failure.
std::optional<common::Status> StartReturns(const std::string& metricsPath, const std::string& port) {
  auto returned = StartOnItsOwn(metricsPath, port);
  if (returned.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
  return returned.get();
}

TEST(Start, RefusesAMetricsPathThatCannotBeARouteBeforeListening) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "cannot serve the metrics path: empty route pattern"},
      {"metrics", R"(cannot serve the metrics path: route pattern "metrics" does not begin with "/")"},
      {"/debug/vars", R"(cannot serve the metrics path: route "/debug/vars" is already served)"},
  };
  for (const auto& [metricsPath, error] : cases) {
    testsupport::FakeEventLog log;
    const auto returned = StartReturns(metricsPath, "127.0.0.1:0");
    ASSERT_TRUE(returned.has_value()) << "start with metrics path \"" << metricsPath << "\" is serving";
    EXPECT_EQ(returned->message(), error);
    EXPECT_EQ(StartLines(log), 0) << metricsPath;
  }
}

TEST(Start, ReturnsTheListeningFailureAfterLoggingTheStart) {
  http::Server taken{http::RouteTable()};
  ASSERT_TRUE(taken.Listen("127.0.0.1:0").ok());
  const std::string address = "127.0.0.1:" + std::to_string(taken.port());

  const std::pair<std::string, std::string> cases[] = {
      {address, "listen tcp " + address + ": bind: Address already in use"},
      {"99999", "listen tcp: address :99999: invalid port"},
  };
  for (const auto& [port, error] : cases) {
    testsupport::FakeEventLog log;
    const auto returned = StartReturns("/metrics", port);
    ASSERT_TRUE(returned.has_value()) << "start on " << port << " is serving";
    EXPECT_EQ(returned->message(), error);
    EXPECT_EQ(StartLines(log), 1) << port;
  }
}

TEST(Start, StopEndsServingAndFreesThePort) {
  testsupport::FakeEventLog log;
  std::stop_source early;
  early.request_stop();
  EXPECT_TRUE(start(kLogPath, "/metrics", "127.0.0.1:0", early.get_token()).ok());
  EXPECT_EQ(StartLines(log), 0) << "stopped during the first gathering, it listened all the same";

  const int port = testsupport::FreeLoopbackPort();
  std::stop_source stop;
  auto returned = StartOnItsOwn("/metrics", "127.0.0.1:" + std::to_string(port), stop.get_token());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::optional<testsupport::RawConnection> client;
  for (client.emplace(port); !client->connected(); client.emplace(port)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "start does not listen";
    ASSERT_EQ(returned.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "start returned";
  }
  client->Send("GET /metrics HTTP/1.1\r\nHost: exporter\r\n\r\n");
  EXPECT_EQ(client->ReadAnswer().status(), "HTTP/1.1 200 OK");

  stop.request_stop();
  ASSERT_EQ(returned.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still serving";
  EXPECT_TRUE(returned.get().ok());
  EXPECT_TRUE(client->ClosedByServer()) << "a connection outlived serving";
  EXPECT_FALSE(testsupport::RawConnection(port).connected()) << "the port is still open";
}

}  // namespace
}  // namespace endpoint
