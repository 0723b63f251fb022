/*
 * Calls start() on the sample logs and judges it by the status it returns, the lines in a fake
 * event log and the answers that raw connections get. Because start() keeps its thread while it
 * serves, most calls run on a detached thread, and a future carries the status back to a wait with
 * a time limit. Each test sets up its event log before it calls start(). The cases run from
 * refused arguments and a failed listen to a requested stop and a shortage of descriptors.
 */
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
#include "support/descriptor_shortage.h"
#include "support/fake_event_log.h"
#include "support/raw_connection.h"

namespace endpoint {
namespace {

constexpr const char* kStarting = "info: Starting Sentrova Exporter http server";
constexpr const char* kSampleLogs = SENTROVA_SOURCE_DIR "/examples/logs";

// How often the start line went to the event log.
long StartLines(testsupport::FakeEventLog& log) {
  // Taken once, so that both iterators belong to the same container.
  const auto lines = log.lines();
  return std::count(lines.begin(), lines.end(), kStarting);
}

// Start on the sample logs, on a thread of its own; a start that never
// returns is left running.
std::future<common::Status> StartOnItsOwn(const std::string& metricsPath, const std::string& port,
                                          std::stop_token stop = {}) {
  // The thread shares ownership of the promise and copies the strings, so it may outlive this call
  // and the test. A future from a promise, unlike one from std::async, does not block when it is
  // destroyed.
  auto done = std::make_shared<std::promise<common::Status>>();
  auto returned = done->get_future();
  std::thread([=] { done->set_value(start(kSampleLogs, metricsPath, port, stop)); }).detach();
  return returned;
}

// What start, on the sample logs, returned within thirty seconds; nullopt if it still runs,
// which for these calls is a failure.
std::optional<common::Status> StartReturns(const std::string& metricsPath, const std::string& port) {
  // No stop token is passed, so this suits only calls that are expected to fail.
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
    // No start line shows that the path was refused before the start was logged.
    EXPECT_EQ(StartLines(log), 0) << metricsPath;
  }
}

TEST(Start, ReturnsTheListeningFailureAfterLoggingTheStart) {
  // Stays alive through the loop, which keeps its port taken for the first case.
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
  // Requested before start() is even called, which must then return ok without a start line.
  early.request_stop();
  EXPECT_TRUE(start(kSampleLogs, "/metrics", "127.0.0.1:0", early.get_token()).ok());
  EXPECT_EQ(StartLines(log), 0) << "stopped during the first gathering, it listened all the same";

  // The test has to know the port to connect to it, so port 0 will not do here.
  const int port = testsupport::FreeLoopbackPort();
  std::stop_source stop;
  auto returned = StartOnItsOwn("/metrics", "127.0.0.1:" + std::to_string(port), stop.get_token());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::optional<testsupport::RawConnection> client;
  for (client.emplace(port); !client->connected(); client.emplace(port)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "start does not listen";
    // Serves as the pause between two attempts and also notices a start() that has returned early.
    ASSERT_EQ(returned.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "start returned";
  }
  client->Send("GET /metrics HTTP/1.1\r\nHost: exporter\r\n\r\n");
  EXPECT_EQ(client->ReadAnswer().status(), "HTTP/1.1 200 OK");

  // The client's connection is still open here, so stopping has to close it as well as the
  // listening port.
  stop.request_stop();
  ASSERT_EQ(returned.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still serving";
  EXPECT_TRUE(returned.get().ok());
  EXPECT_TRUE(client->ClosedByServer()) << "a connection outlived serving";
  EXPECT_FALSE(testsupport::RawConnection(port).connected()) << "the port is still open";
}

// What the server rides out reaches the log as the exporter's error: the
// system refusing new connections, once until one is accepted again.
TEST(Start, LogsTheServersTroublesAsErrors) {
  testsupport::FakeEventLog log;
  // Compares only the beginning of the line, as the reason for the failure follows it.
  const auto told = [&] {
    const auto lines = log.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("error: Sentrova Exporter http server cannot accept connections, retrying: ");
    });
  };
  int port = 0;
  {
    // The block ends the probe, which frees the port before start() needs it.
    http::Server probe{http::RouteTable()};
    ASSERT_TRUE(probe.Listen("127.0.0.1:0").ok());
    port = probe.port();
  }
  // Left serving to the end of the test program.
  std::thread([port] { (void)start(kSampleLogs, "/metrics", "127.0.0.1:" + std::to_string(port)); }).detach();
  const std::string get = "GET /nowhere HTTP/1.1\r\nHost: test\r\n\r\n";
  bool serving = false;
  // Up to 300 attempts with pauses of 100 ms, about thirty seconds. Only a full answer counts as
  // serving, and a path without a route gets one without a gathering.
  for (int i = 0; i < 300 && !serving; ++i) {
    testsupport::RawConnection first(port);
    serving = first.connected() && first.Send(get) > 0 && first.ReadAnswer().status() == "HTTP/1.1 404 Not Found";
    if (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(serving);

  testsupport::DescriptorShortage shortage;
  // Connects although the server cannot accept: the kernel completes the handshake and keeps the
  // connection in the listen queue.
  testsupport::RawConnection waiting(port);
  waiting.Send(get);
  for (int i = 0; i < 100 && told() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  shortage.End();
  // The connection that waited through the shortage is answered, not dropped.
  EXPECT_EQ(waiting.ReadAnswer().status(), "HTTP/1.1 404 Not Found");
  // One line for the whole shortage, however often accepting was retried.
  EXPECT_EQ(told(), 1);
}

}  // namespace
}  // namespace endpoint
