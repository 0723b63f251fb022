#include "service/myservice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <thread>

#include "service/fake_service_manager.h"
#include "support/fake_event_log.h"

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

ChangeRequest Request(uint32_t cmd, ServiceStatus current = {}) {
  ChangeRequest request;
  request.cmd = cmd;
  request.currentStatus = current;
  return request;
}

using Values = std::array<std::string, 3>;

// The endpoint as the handler sees it: hands over the values it was
// started with and returns `result` (an error when it cannot serve). It
// runs on a thread that the handler does not wait for, so its state is
// shared.
struct EndpointProbe {
  explicit EndpointProbe(common::Status result = {}) : result(std::move(result)) {}
  common::Status result;
  std::promise<Values> started;
};

class HandlerTest : public ::testing::Test {
 protected:
  myservice Handler(std::vector<std::string> argv, common::Status endpointResult = {}) {
    auto probe = std::make_shared<EndpointProbe>(std::move(endpointResult));
    started_ = probe->started.get_future();
    return myservice({[argv] { return argv; },
                      [probe](const std::string& l, const std::string& m, const std::string& p) {
                        probe->started.set_value({l, m, p});
                        return probe->result;
                      },
                      &clock_});
  }

  // Runs Execute, sends `requests` one after the other, and collects every
  // report until Execute returns.
  std::vector<ServiceStatus> Converse(myservice& handler, std::vector<ChangeRequest> requests) {
    HandOver<ChangeRequest> r;
    HandOver<ServiceStatus> changes;
    std::thread execute([&] {
      result_ = handler.Execute({"ignored start argument"}, r, changes);
      changes.Close();
    });
    std::thread sender([&] {
      for (const ChangeRequest& request : requests) {
        if (!r.Put(request)) break;
      }
    });
    std::vector<ServiceStatus> reports;
    while (std::optional<ServiceStatus> status = changes.Take()) reports.push_back(*status);
    r.Close();
    execute.join();
    sender.join();
    return reports;
  }

  Values EndpointValues() {
    EXPECT_EQ(started_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return started_.get();
  }

  testing::FakeClock clock_;
  testsupport::FakeEventLog log_;
  std::future<Values> started_;
  ExecuteResult result_{true, 99};
};

const std::vector<std::string> kCommandLine = {"C:\\x.exe", "D:\\logs\\", "/m", "127.0.0.1:9100"};

class StopTest : public HandlerTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StopTest, AnswersEachRequestByItsCodeAloneUntilStopped) {
  myservice handler = Handler(kCommandLine);
  ServiceStatus last = Reported(platform::SERVICE_PAUSED, kAcceptedControls);
  last.serviceType = platform::SERVICE_WIN32_OWN_PROCESS;
  last.checkPoint = 9;  // echoed as it came, whatever it holds

  const std::vector<ServiceStatus> reports =
      Converse(handler, {Request(platform::SERVICE_CONTROL_PAUSE), Request(platform::SERVICE_CONTROL_PAUSE),
                         Request(platform::SERVICE_CONTROL_CONTINUE), Request(platform::SERVICE_CONTROL_CONTINUE),
                         Request(platform::SERVICE_CONTROL_INTERROGATE, last), Request(200), Request(GetParam())});

  EXPECT_THAT(reports, ElementsAre(Reported(platform::SERVICE_START_PENDING, 0), Reported(platform::SERVICE_RUNNING, 7),
                                   Reported(platform::SERVICE_PAUSED, 7), Reported(platform::SERVICE_PAUSED, 7),
                                   Reported(platform::SERVICE_RUNNING, 7), Reported(platform::SERVICE_RUNNING, 7), last,
                                   last, Reported(platform::SERVICE_STOP_PENDING, 0)));
  EXPECT_FALSE(result_.ssec);
  EXPECT_EQ(result_.exitCode, 0u);
  EXPECT_THAT(clock_.sleeps(), ElementsAre(std::chrono::milliseconds(100)));
  EXPECT_THAT(log_.lines(), ElementsAre("info: starting Sentrova Exporter with the following:\n\t\tLog Path: "
                                        "D:\\logs\\\n\t\tMetric Path: /m\n\t\tPort: 127.0.0.1:9100",
                                        "error: unexpected control request #200"));
  EXPECT_EQ(EndpointValues(), (Values{"D:\\logs\\", "/m", "127.0.0.1:9100"}));
}

INSTANTIATE_TEST_SUITE_P(StopAndShutdown, StopTest,
                         ::testing::Values(platform::SERVICE_CONTROL_STOP, platform::SERVICE_CONTROL_SHUTDOWN));

struct MissingCase {
  std::vector<std::string> argv;
  Values used;
  std::vector<std::string> errors;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
  for (const std::string& argument : c.argv) *os << '[' << argument << ']';
}

class MissingValuesTest : public HandlerTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingValuesTest, MissingValuesTakeTheOptionDefaults) {
  const MissingCase& c = GetParam();
  myservice handler = Handler(c.argv);
  (void)Converse(handler, {Request(platform::SERVICE_CONTROL_STOP)});

  EXPECT_EQ(EndpointValues(), c.used);
  std::vector<std::string> expected = c.errors;
  expected.push_back("info: starting Sentrova Exporter with the following:\n\t\tLog Path: " + c.used[0] +
                     "\n\t\tMetric Path: " + c.used[1] + "\n\t\tPort: " + c.used[2]);
  EXPECT_THAT(log_.lines(), ElementsAreArray(expected));
}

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

TEST_F(HandlerTest, UnreadableCommandLineStopsTheServiceBeforeItsEndpointStarts) {
  bool started = false;
  myservice handler({[]() -> common::Result<std::vector<std::string>> {
                       return common::Status::Error("split the command line: Not enough memory");
                     },
                     [&started](const std::string&, const std::string&, const std::string&) {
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

}  // namespace
}  // namespace service
