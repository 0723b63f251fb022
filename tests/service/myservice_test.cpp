/*
 * Runs the handler's Execute on a thread of its own and talks to it through two hand-overs, one
 * carrying requests in and one carrying status reports out. The tests compare the exact sequence
 * of reports, the result and the log lines. The simpler ones give the handler an endpoint that
 * returns at once; StopInFlightTest puts a real HTTP server behind it and holds scrapes at a gate,
 * to test a stop while work is under way. The thread stores its result before it closes the
 * reports, so the result may be read only after the reports have ended.
 */
#include "service/myservice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <thread>

#include "endpoint/routes.h"
#include "endpoint/start.h"
#include "http/server.h"
#include "metrics/collector.h"
#include "metrics/registry.h"
#include "service/fake_service_manager.h"
#include "support/fake_event_log.h"
#include "support/gate.h"
#include "support/raw_connection.h"

namespace service {
namespace {

using platform::ServiceStatus;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

ServiceStatus Reported(uint32_t state, uint32_t accepts) {
  ServiceStatus status;
  status.currentState = state;
  status.controlsAccepted = accepts;
  return status;
}

// The status matters for an interrogation, where the test expects it back; the other requests
// leave it at its defaults.
ChangeRequest Request(uint32_t cmd, ServiceStatus current = {}) {
  ChangeRequest request;
  request.cmd = cmd;
  request.currentStatus = current;
  return request;
}

using Values = std::array<std::string, 3>;

// The endpoint as the handler sees it: hands over the values it was
// started with and returns `result` (an error when it cannot serve) at
// once, as if stopped.
struct EndpointProbe {
  explicit EndpointProbe(common::Status served = {}) : result(std::move(served)) {}
  common::Status result;
  // Fulfilled when the endpoint starts. A promise takes one value, so a probe serves a single
  // start and a second one would throw.
  std::promise<Values> started;
};

// Gives each test a handler whose command line, endpoint and clock are under its control. The
// handler gets a pointer to clock_, so it must not outlive the fixture.
class HandlerTest : public ::testing::Test {
 protected:
  // The probe is shared because a promise can't be copied, while a lambda holding a shared pointer
  // can. The future is taken here, before the probe is reachable from another thread. Each call
  // replaces started_, so EndpointValues belongs to the latest handler.
  myservice Handler(std::vector<std::string> argv, common::Status endpointResult = {}) {
    auto probe = std::make_shared<EndpointProbe>(std::move(endpointResult));
    started_ = probe->started.get_future();
    return myservice({[argv] { return argv; },
                      [probe](const std::string& l, const std::string& m, const std::string& p, std::stop_token) {
                        probe->started.set_value({l, m, p});
                        return probe->result;
                      },
                      &clock_});
  }

  // Runs Execute, sends `requests` one after the other, and collects every
  // report until Execute returns.
  std::vector<ServiceStatus> Converse(myservice& handler, std::vector<ChangeRequest> requests) {
    // Both threads use these by reference, so they are declared first and the threads are joined
    // before the function returns.
    HandOver<ChangeRequest> r;
    HandOver<ServiceStatus> changes;
    std::thread execute([&] {
      result_ = handler.Execute({"ignored start argument"}, r, changes);
      // Ends the Take loop below; without it the test would wait for another report after Execute
      // had returned.
      changes.Close();
    });
    // Sends from a thread of its own, so that this one is free to take reports while requests are
    // still being handed over.
    std::thread sender([&] {
      for (const ChangeRequest& request : requests) {
        if (!r.Put(request)) break;
      }
    });
    std::vector<ServiceStatus> reports;
    while (std::optional<ServiceStatus> status = changes.Take()) reports.push_back(*status);
    // Comes before the join of the sender: once Execute has returned nobody takes requests, and a
    // sender still waiting to hand one over has to be let go.
    r.Close();
    execute.join();
    sender.join();
    return reports;
  }

  // Waits for the endpoint to be started. Reading the future empties it, so this can be called
  // once per handler.
  Values EndpointValues() {
    EXPECT_EQ(started_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return started_.get();
  }

  testing::FakeClock clock_;
  testsupport::FakeEventLog log_;
  std::future<Values> started_;
  // Begins with values that differ from those of an ordinary stop, false and 0, so a result that
  // Execute never stored can't pass for one.
  ExecuteResult result_{true, 99};
};

// The program's own path comes first, as in argv, followed by the log path, the metric path and
// the port in the order of Values.
const std::vector<std::string> kCommandLine = {"C:\\x.exe", "D:\\logs\\", "/m", "127.0.0.1:9100"};

class StopTest : public HandlerTest, public ::testing::WithParamInterface<uint32_t> {};

// Sends pause and continue twice each, to show that a request is answered even when the service is
// already in that state, and ends with the stop code under test.
TEST_P(StopTest, AnswersEachRequestByItsCodeAloneUntilStopped) {
  myservice handler = Handler(kCommandLine);
  // Says paused although the service has just been continued, and carries a type and a checkpoint
  // that the expected reports of the handler's own lack. An answer put together by the handler
  // would therefore not match.
  ServiceStatus last = Reported(platform::SERVICE_PAUSED, kAcceptedControls);
  last.serviceType = platform::SERVICE_WIN32_OWN_PROCESS;
  last.checkPoint = 9;  // echoed as it came, whatever it holds

  const std::vector<ServiceStatus> reports =
      Converse(handler, {Request(platform::SERVICE_CONTROL_PAUSE), Request(platform::SERVICE_CONTROL_PAUSE),
                         Request(platform::SERVICE_CONTROL_CONTINUE), Request(platform::SERVICE_CONTROL_CONTINUE),
                         Request(platform::SERVICE_CONTROL_INTERROGATE, last), Request(200), Request(GetParam())});

  // Seven requests lead to nine reports: two from the start, one for each pause and continue, the
  // interrogated status twice, none for the unknown code 200, and one for the stop.
  EXPECT_THAT(reports, ElementsAre(Reported(platform::SERVICE_START_PENDING, 0), Reported(platform::SERVICE_RUNNING, 7),
                                   Reported(platform::SERVICE_PAUSED, 7), Reported(platform::SERVICE_PAUSED, 7),
                                   Reported(platform::SERVICE_RUNNING, 7), Reported(platform::SERVICE_RUNNING, 7), last,
                                   last, Reported(platform::SERVICE_STOP_PENDING, 0)));
  EXPECT_FALSE(result_.ssec);
  EXPECT_EQ(result_.exitCode, 0u);
  // The delay goes to the fake clock, so the test checks its length without waiting for it.
  EXPECT_THAT(clock_.sleeps(), ElementsAre(std::chrono::milliseconds(100)));
  EXPECT_THAT(log_.lines(), ElementsAre("info: starting Sentrova Exporter with the following:\n\t\tLog Path: "
                                        "D:\\logs\\\n\t\tMetric Path: /m\n\t\tPort: 127.0.0.1:9100",
                                        "error: unexpected control request #200"));
  EXPECT_EQ(EndpointValues(), (Values{"D:\\logs\\", "/m", "127.0.0.1:9100"}));
}

// Stop and shutdown must lead to the same reports, result and log.
INSTANTIATE_TEST_SUITE_P(StopAndShutdown, StopTest,
                         ::testing::Values(platform::SERVICE_CONTROL_STOP, platform::SERVICE_CONTROL_SHUTDOWN));

// A command line, the values that the endpoint must then be started with, and the error lines
// expected in the log before the start line.
struct MissingCase {
  std::vector<std::string> argv;
  Values used;
  std::vector<std::string> errors;
};

// Brackets keep an empty argument visible: the row whose port is empty ends in [].
void PrintTo(const MissingCase& c, std::ostream* os) {
  for (const std::string& argument : c.argv) *os << '[' << argument << ']';
}

class MissingValuesTest : public HandlerTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingValuesTest, MissingValuesTakeTheOptionDefaults) {
  const MissingCase& c = GetParam();
  myservice handler = Handler(c.argv);
  (void)Converse(handler, {Request(platform::SERVICE_CONTROL_STOP)});

  EXPECT_EQ(EndpointValues(), c.used);
  // The start line goes after the row's errors because the comparison is in order: the complaint
  // about missing values has to be logged before the start.
  std::vector<std::string> expected = c.errors;
  expected.push_back("info: starting Sentrova Exporter with the following:\n\t\tLog Path: " + c.used[0] +
                     "\n\t\tMetric Path: " + c.used[1] + "\n\t\tPort: " + c.used[2]);
  EXPECT_THAT(log_.lines(), ElementsAreArray(expected));
}

// What counts is the number of arguments and not their content. An empty fourth argument is passed
// on as an empty port without an error, a fifth one is ignored, and each value missing from the
// end is named in the error with its default.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, MissingValuesTest,
    ::testing::Values(
        MissingCase{{"x.exe"},
                    {"C:\\Sentrova\\log\\", "/metrics", ":2112"},
                    {"error: service command line lacks values, using the defaults for: Log Path "
                     "\"C:\\Sentrova\\log\\\", Metric Path \"/metrics\", Port \":2112\""}},
        MissingCase{{"x.exe", "D:\\logs\\"},
                    {"D:\\logs\\", "/metrics", ":2112"},
                    {"error: service command line lacks values, using the defaults for: Metric Path \"/metrics\", "
                     "Port \":2112\""}},
        MissingCase{{"x.exe", "D:\\logs\\", "/m", ""}, {"D:\\logs\\", "/m", ""}, {}},
        MissingCase{{"x.exe", "a\\", "/m", ":1", "extra"}, {"a\\", "/m", ":1"}, {}}));

// No request is sent, so only the endpoint's error can end Execute. The service still reports
// running and stop pending, and the failure shows in the result and in the last log line.
TEST_F(HandlerTest, EndpointThatCannotServeStopsTheServiceWithAnExitCode) {
  myservice handler = Handler(kCommandLine, common::Status::Error("listen tcp 127.0.0.1:9100: address in use"));

  const std::vector<ServiceStatus> reports = Converse(handler, {});

  EXPECT_THAT(reports, ElementsAre(Reported(platform::SERVICE_START_PENDING, 0), Reported(platform::SERVICE_RUNNING, 7),
                                   Reported(platform::SERVICE_STOP_PENDING, 0)));
  EXPECT_TRUE(result_.ssec);
  EXPECT_EQ(result_.exitCode, kEndpointFailedExitCode);
  EXPECT_EQ(log_.lines().back(),
            "error: Error starting sentrova_exporter. err: listen tcp 127.0.0.1:9100: address in use");
}

// Builds the handler directly, because Handler() can only supply a command line that is read
// without error. The endpoint only notes that it was called, which must not happen.
TEST_F(HandlerTest, UnreadableCommandLineStopsTheServiceBeforeItsEndpointStarts) {
  bool started = false;
  myservice handler({[]() -> common::Result<std::vector<std::string>> {
                       return common::Status::Error("split the command line: Not enough memory");
                     },
                     [&started](const std::string&, const std::string&, const std::string&, std::stop_token) {
                       started = true;
                       return common::Status();
                     },
                     &clock_});

  const std::vector<ServiceStatus> reports = Converse(handler, {});

  EXPECT_THAT(reports, ElementsAre(Reported(platform::SERVICE_START_PENDING, 0), Reported(platform::SERVICE_RUNNING, 7),
                                   Reported(platform::SERVICE_STOP_PENDING, 0)));
  EXPECT_TRUE(result_.ssec);
  EXPECT_EQ(result_.exitCode, kEndpointFailedExitCode);
  EXPECT_THAT(log_.lines(),
              ElementsAre("error: Cannot read the command line: split the command line: Not enough memory"));
  EXPECT_FALSE(started) << "the endpoint is not started with the defaults";
}

// Blocks each gathering in Pass until the test opens the gate, which keeps a scrape in flight for
// as long as a test needs. It refers to the gate without owning it.
class HeldCollector final : public metrics::Collector {
 public:
  explicit HeldCollector(testsupport::Gate& gate) : gate_(gate) {}
  void Describe(metrics::DescSink&) override {}
  void Collect(metrics::MetricSink&) override { gate_.Pass(); }

 private:
  testsupport::Gate& gate_;
};

// Execute on a thread of its own, with the hand-overs for the test to drive.
// Its end closes the requests, so that a test that failed half-way ends too.
class Conversation {
 public:
  // The thread uses r, changes and result at once. They are declared before execute_ and members
  // are built in that order, so they exist when it starts.
  explicit Conversation(myservice& handler)
      : execute_([this, &handler] {
          result = handler.Execute({}, r, changes);
          changes.Close();
        }) {}
  // The order matters. Closing the requests tells Execute that no more will come, taking the
  // remaining reports keeps it from waiting on a reader, and only then can the join end.
  ~Conversation() {
    r.Close();
    while (changes.Take()) {
    }
    execute_.join();
  }

  HandOver<ChangeRequest> r;
  HandOver<ServiceStatus> changes;
  ExecuteResult result{true, 99};  // read once changes has ended

 private:
  std::thread execute_;
};

// The real metrics route and HTTP server on a loopback port, behind the
// handler's endpoint, with every gathering held at `gate_`.
class StopInFlightTest : public HandlerTest {
 protected:
  // Listening on port 0 lets the system pick a free port, which Scrapes reads back with port(). A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    auto registry = std::make_shared<metrics::Registry>();
    ASSERT_TRUE(registry->Register(std::make_shared<HeldCollector>(gate_)).ok());
    auto routes = endpoint::NewRoutes(registry, "/metrics");
    ASSERT_TRUE(routes.ok()) << routes.status().message();
    server_.emplace(std::move(routes).value());
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").ok());
  }
  // Lets a gathering that is still held go, whatever the test did, so that
  // the handler can end.
  void TearDown() override {
    // The gate opens first: destroying the handler waits for its endpoint, and the endpoint can't
    // end while a gathering is held.
    gate_.Open();
    handler_.reset();
  }

  // Builds the handler inside the optional, so that a test or TearDown can choose the moment of
  // its destruction. The limit says how long a stop waits for the endpoint.
  myservice& HeldHandler(Clock::duration stopLimit) {
    return handler_.emplace(myservice::Environment{
        [] { return kCommandLine; },
        [this](const std::string&, const std::string&, const std::string&, std::stop_token stop) {
          const common::Status served = endpoint::ServeUntil(*server_, stop);
          // Set only after ServeUntil has returned, so true means that serving has ended and not
          // merely that a stop was asked for.
          served_ = true;
          return served;
        },
        &clock_, stopLimit});
  }

  // Scrapes in flight: each connection has sent its request, and its
  // gathering waits at the gate.
  std::vector<std::unique_ptr<testsupport::RawConnection>> Scrapes(int n) {
    // The caller has to keep these objects, since they hold the client side of the scrapes.
    std::vector<std::unique_ptr<testsupport::RawConnection>> clients;
    for (int i = 0; i < n; ++i) {
      clients.push_back(std::make_unique<testsupport::RawConnection>(server_->port()));
      EXPECT_TRUE(clients.back()->connected());
      clients.back()->Send("GET /metrics HTTP/1.1\r\nHost: exporter\r\n\r\n");
    }
    // Only after this is each request known to be inside its gathering. A stop sent earlier could
    // overtake a scrape, and nothing would be in flight.
    EXPECT_TRUE(gate_.WaitForArrivals(n)) << "the scrapes did not reach their gatherings";
    return clients;
  }

  // Members are destroyed in reverse order, so the gate and the server, both used by the handler's
  // endpoint, are declared before handler_.
  testsupport::Gate gate_;
  std::optional<http::Server> server_;
  // Atomic because the endpoint's thread writes it while the test's thread reads it.
  std::atomic<bool> served_ = false;
  std::optional<myservice> handler_;
};

// The gate stays shut until the middle of the test. Before it opens, the three connections must be
// closed and serving must still be going on; after it opens, Execute must end without a further
// report.
TEST_F(StopInFlightTest, StopClosesTheScrapesInFlightAndWaitsForThemAndTheEndpoint) {
  myservice& handler = HeldHandler(kEndpointStopLimit);
  Conversation conversation(handler);
  EXPECT_EQ(conversation.changes.Take(), Reported(platform::SERVICE_START_PENDING, 0));
  EXPECT_EQ(conversation.changes.Take(), Reported(platform::SERVICE_RUNNING, 7));
  const auto clients = Scrapes(3);

  ASSERT_TRUE(conversation.r.Put(Request(platform::SERVICE_CONTROL_STOP)));
  EXPECT_EQ(conversation.changes.Take(), Reported(platform::SERVICE_STOP_PENDING, 0));
  for (const auto& client : clients) {
    EXPECT_TRUE(client->ClosedByServer()) << "a scrape in flight is still open after the stop";
  }
  // Must be read before the gate opens, as the endpoint is free to finish from then on.
  EXPECT_FALSE(served_) << "serving ended while gatherings ran";
  gate_.Open();

  // An empty Take means that the thread has closed the reports, so the result is stored and can be
  // read below.
  EXPECT_FALSE(conversation.changes.Take().has_value()) << "Execute reported more";
  EXPECT_TRUE(served_) << "Execute returned before the endpoint's thread ended";
  // All three gatherings ran to their end although their connections were already closed.
  EXPECT_EQ(gate_.left(), 3);
  EXPECT_FALSE(handler.endpointRunning());
  EXPECT_FALSE(conversation.result.ssec);
  EXPECT_EQ(conversation.result.exitCode, 0u);
  EXPECT_FALSE(testsupport::RawConnection(server_->port()).connected()) << "the port is still open";
  EXPECT_EQ(log_.lines().size(), 1u) << "more than the start line";
}

// The gate stays shut during the whole conversation, so the limit of 50 ms runs out. Execute must
// then return with an ordinary result, leaving the endpoint running and an error in the log.
TEST_F(StopInFlightTest, AScrapeThatOutlivesTheStopLimitIsLeftToTheEndOfTheProcess) {
  myservice& handler = HeldHandler(std::chrono::milliseconds(50));
  {
    // The block ends the conversation and joins its thread before the handler is examined, while
    // the handler itself lives on.
    Conversation conversation(handler);
    EXPECT_EQ(conversation.changes.Take(), Reported(platform::SERVICE_START_PENDING, 0));
    EXPECT_EQ(conversation.changes.Take(), Reported(platform::SERVICE_RUNNING, 7));
    const auto clients = Scrapes(1);

    ASSERT_TRUE(conversation.r.Put(Request(platform::SERVICE_CONTROL_STOP)));
    EXPECT_EQ(conversation.changes.Take(), Reported(platform::SERVICE_STOP_PENDING, 0));
    EXPECT_FALSE(conversation.changes.Take().has_value()) << "Execute reported more";
    EXPECT_FALSE(conversation.result.ssec);
    EXPECT_EQ(conversation.result.exitCode, 0u);
  }
  EXPECT_TRUE(handler.endpointRunning());
  EXPECT_FALSE(served_);
  EXPECT_EQ(log_.lines().back(),
            "error: the metrics endpoint did not stop within 50 ms, a scrape is still running: the process ends "
            "without waiting for it");

  // Opened before the reset, which would otherwise wait for a gathering that nobody lets go. That
  // served_ is true right after the reset shows that the destructor waited.
  gate_.Open();
  handler_.reset();
  EXPECT_TRUE(served_) << "destroying the handler waits for its endpoint";
}

}  // namespace
}  // namespace service
