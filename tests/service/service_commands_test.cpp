// The service commands and the service run against the in-process service
// control manager.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <thread>

#include "service/fake_service_manager.h"
#include "service/service_control.h"
#include "support/fake_event_log.h"

namespace service {
namespace {

using platform::ServiceStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::RegistryValue;
using ::testing::UnorderedElementsAre;

const std::string kName = "sentrova_exporter";
// The last part is the service name, so this must change together with kName.
const std::string kKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\sentrova_exporter";
// The spaces matter: they force the installer to quote the path in the stored command line.
const std::string kExe = "C:\\Program Files\\Sentrova Exporter\\sentrova_exporter.exe";

// The values that the endpoints of the services' handlers were started with.
struct EndpointLog {
  // Guards starts, which the endpoint threads fill while the test thread reads.
  std::mutex mutex;
  std::condition_variable started;
  std::vector<std::array<std::string, 3>> starts;

  // The values of the first `n` starts; the endpoints start on threads of
  // their own, so they may still be on their way.
  std::vector<std::array<std::string, 3>> Starts(size_t n) {
    std::unique_lock lock(mutex);
    // Returns after ten seconds even when fewer starts have come, so the caller's comparison fails
    // instead of the test hanging. The result is the whole list, which can also be longer than n.
    started.wait_for(lock, std::chrono::seconds(10), [&] { return starts.size() >= n; });
    return starts;
  }
};

class ServiceCommandsTest : public ::testing::Test {
 protected:
  ServiceCommandsTest()
      : manager_(clock_,
                 [log = endpoints_](const std::string& l, const std::string& m, const std::string& p, std::stop_token) {
                   std::lock_guard lock(log->mutex);
                   log->starts.push_back({l, m, p});
                   log->started.notify_all();
                   return common::Status();
                 }) {}

  // The lookup reads executable_ when it is called, so a test can replace the path, or set an
  // error, at any time before the command runs.
  CommandContext Context() {
    return {&manager_, &clock_, [this]() -> common::Result<std::string> { return executable_; }};
  }

  common::Status Install(const std::string& logpath = "C:\\Sentrova\\log\\",
                         const std::string& metricsPath = "/metrics", const std::string& port = ":2112") {
    return installService(Context(), kName, "Sentrova Exporter", logpath, metricsPath, port);
  }

  // Turns success into the text "ok", so that one string comparison covers both outcomes and a
  // mismatch prints the error itself.
  std::string Message(const common::Status& status) { return status.ok() ? "ok" : status.message(); }

  common::Result<std::string> executable_ = kExe;
  testing::FakeClock clock_;
  std::shared_ptr<EndpointLog> endpoints_ = std::make_shared<EndpointLog>();
  testsupport::FakeEventLog log_;
  // Declared last, so it is built after the clock and endpoint log that it needs and destroyed
  // before them. Its destructor stops services that still run, and their handlers use the clock.
  testing::FakeServiceManager manager_;
};

TEST_F(ServiceCommandsTest, InstallRegistersTheServiceAndItsEventSource) {
  // Chosen to be awkward on a command line: a path with a space and a trailing backslash, and an
  // empty port.
  ASSERT_EQ(Message(Install("C:\\Sentrova Logs\\", "/metrics", "")), "ok");

  const auto config = manager_.config(kName);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->displayName, "Sentrova Exporter");
  EXPECT_EQ(config->desiredAccess, 0xF01FFu);
  EXPECT_EQ(config->serviceType, 0x10u);
  EXPECT_EQ(config->startType, 3u);
  EXPECT_EQ(config->errorControl, 0u);
  // The log path ends in two backslashes because a single one before the closing quote would
  // escape that quote when the line is split. The empty port is written as a pair of quotes, or it
  // would vanish from argv. /metrics needs no quotes.
  EXPECT_EQ(config->binaryPathName, R"("C:\Program Files\Sentrova Exporter\sentrova_exporter.exe" )"
                                    R"("C:\Sentrova Logs\\" /metrics "")");
  EXPECT_THAT(manager_.key_values(kKey),
              UnorderedElementsAre(Pair("CustomSource", RegistryValue(1u)),
                                   Pair("EventMessageFile", RegistryValue("%SystemRoot%\\System32\\EventCreate.exe")),
                                   Pair("TypesSupported", RegistryValue(7u))));
  // The open before the create is the check for an existing service. Handles are closed in the
  // reverse order of their opening: key, service, manager.
  EXPECT_THAT(manager_.events(),
              ElementsAre("connect 0xf003f", "open " + kName, "create " + kName, "create key " + kKey,
                          "set " + kKey + " CustomSource", "set " + kKey + " EventMessageFile",
                          "set " + kKey + " TypesSupported", "close key", "close service", "close manager"));
  EXPECT_EQ(manager_.open_handles(), 0u);
}

TEST_F(ServiceCommandsTest, InstallOverAnExistingServiceChangesNothing) {
  ASSERT_EQ(Message(Install()), "ok");
  manager_.clear_events();

  EXPECT_EQ(Message(Install("D:\\other\\")), "service sentrova_exporter already exists");

  // The second install asked for another log path; finding the first one shows that the
  // registration was not overwritten.
  EXPECT_THAT(manager_.config(kName)->binaryPathName, ::testing::HasSubstr("C:\\Sentrova\\log\\"));
  EXPECT_THAT(manager_.events(), ElementsAre("connect 0xf003f", "open " + kName, "close service", "close manager"));
}

// The service is created before the key turns out to exist, so the install has to undo its own
// first step. The key belongs to someone else and must survive without new values.
TEST_F(ServiceCommandsTest, InstallOverAnExistingEventSourceTakesTheNewServiceAway) {
  manager_.add_key(kKey);

  EXPECT_EQ(Message(Install()), "SetupEventLogSource() failed: " + kKey + " registry key already exists");

  EXPECT_FALSE(manager_.config(kName).has_value());
  EXPECT_TRUE(manager_.has_key(kKey));
  EXPECT_THAT(manager_.key_values(kKey), IsEmpty());
  // The handle to the existing key is closed too, and the delete goes through the service handle
  // that the create returned, before that is closed.
  EXPECT_THAT(manager_.events(),
              ElementsAre("connect 0xf003f", "open " + kName, "create " + kName, "create key " + kKey, "close key",
                          "delete " + kName, "close service", "close manager"));
}

struct FailureCase {
  std::string name;
  std::string operation;  // of the fake manager, or "exe" for the executable lookup
  // The whole text as Message returns it; failures of the event source carry the
  // SetupEventLogSource() prefix, the earlier ones none.
  std::string expected;
  bool serviceStays;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class InstallFailureTest : public ServiceCommandsTest, public ::testing::WithParamInterface<FailureCase> {};

// Each case breaks one step of the install and then checks the message, whether the service is
// left, and that no handle stays open.
TEST_P(InstallFailureTest, FailureIsReturnedAndTheServiceOnlyStaysWhenRegistered) {
  const FailureCase& c = GetParam();
  if (c.operation == "exe") {
    executable_ = common::Status::Error("C:\\run\\x.exe is directory");
  } else {
    // Applies to the next call of that operation only, so the clean-up after the failure runs
    // normally.
    manager_.FailNext(c.operation, "Access is denied.");
  }

  EXPECT_EQ(Message(Install()), c.expected);
  EXPECT_EQ(manager_.config(kName).has_value(), c.serviceStays);
  EXPECT_EQ(manager_.open_handles(), 0u);
  if (c.operation == "exe") {
    // The executable is looked up before the manager is contacted, so a failed lookup leaves no
    // trace there.
    EXPECT_THAT(manager_.events(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InstallFailureTest,
    ::testing::Values(FailureCase{"Executable", "exe", "C:\\run\\x.exe is directory", false},
                      FailureCase{"Connect", "connect", "Access is denied.", false},
                      FailureCase{"Create", "create", "Access is denied.", false},
                      FailureCase{"CreateKey", "create key", "SetupEventLogSource() failed: Access is denied.", false},
                      FailureCase{"SetValue", "set value", "SetupEventLogSource() failed: Access is denied.", false}),
    [](const auto& test) { return test.param.name; });

TEST_F(ServiceCommandsTest, RemoveDeletesTheServiceThenItsEventSource) {
  ASSERT_EQ(Message(Install()), "ok");
  manager_.clear_events();

  EXPECT_EQ(Message(removeService(Context(), kName)), "ok");

  EXPECT_FALSE(manager_.config(kName).has_value());
  EXPECT_FALSE(manager_.has_key(kKey));
  // The key is deleted only after the service delete was accepted, and while the service handle is
  // still open.
  EXPECT_THAT(manager_.events(), ElementsAre("connect 0xf003f", "open " + kName, "delete " + kName,
                                             "delete key " + kKey, "close service", "close manager"));
}

TEST_F(ServiceCommandsTest, RemoveFailures) {
  EXPECT_EQ(Message(removeService(Context(), kName)), "service sentrova_exporter is not installed");

  ASSERT_EQ(Message(Install()), "ok");
  // A refused delete ends the removal before the event source is touched, so service and key both
  // remain and the removal can be repeated.
  manager_.FailNext("delete", "Access is denied.");
  EXPECT_EQ(Message(removeService(Context(), kName)), "Access is denied.");
  EXPECT_TRUE(manager_.config(kName).has_value());
  EXPECT_TRUE(manager_.has_key(kKey));

  // Here the service delete has already succeeded when the key delete fails. The service is gone,
  // the key stays, and the error names the second step.
  manager_.FailNext("delete key", "Access is denied.");
  EXPECT_EQ(Message(removeService(Context(), kName)), "RemoveEventLogSource() failed: Access is denied.");
  EXPECT_FALSE(manager_.config(kName).has_value());
  EXPECT_TRUE(manager_.has_key(kKey));

  // The key left behind makes the next install fail at the registration and
  // take its new service away again.
  EXPECT_EQ(Message(Install()), "SetupEventLogSource() failed: " + kKey + " registry key already exists");
  EXPECT_FALSE(manager_.config(kName).has_value());
  EXPECT_EQ(manager_.open_handles(), 0u);
}

TEST_F(ServiceCommandsTest, ServiceRunsThroughItsLifeWithTheInstalledValues) {
  ASSERT_EQ(Message(Install("C:\\Sentrova Logs\\", "/metrics", "")), "ok");

  ASSERT_EQ(Message(startService(Context(), kName)), "ok");
  // The service runs on a thread of its own, so the test waits until it is running before it sends
  // controls.
  ASSERT_TRUE(manager_.WaitForState(kName, platform::SERVICE_RUNNING));
  EXPECT_EQ(Message(controlService(Context(), kName, "Pause")), "ok");
  // Needs no wait: controlService returns "ok" only once the target state has been seen, either in
  // the control's reply or in a later query.
  EXPECT_EQ(manager_.state(kName), platform::SERVICE_PAUSED);
  EXPECT_EQ(Message(controlService(Context(), kName, "Continue")), "ok");
  EXPECT_EQ(manager_.state(kName), platform::SERVICE_RUNNING);
  EXPECT_EQ(Message(controlService(Context(), kName, "Stop")), "ok");
  EXPECT_EQ(manager_.state(kName), platform::SERVICE_STOPPED);

  // The status type and the exit code are the same in every report, so they are checked in the
  // loop and only the changing pair is collected.
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // state, controls accepted
  for (const ServiceStatus& s : manager_.reports(kName)) {
    EXPECT_EQ(s.serviceType, platform::SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(s.win32ExitCode, 0u);
    seen.emplace_back(s.currentState, s.controlsAccepted);
  }
  // The final stopped report does not come from the handler, whose own last report is stop
  // pending; the code that runs the handler adds it.
  EXPECT_THAT(seen, ElementsAre(Pair(platform::SERVICE_START_PENDING, 0), Pair(platform::SERVICE_RUNNING, 7),
                                Pair(platform::SERVICE_PAUSED, 7), Pair(platform::SERVICE_RUNNING, 7),
                                Pair(platform::SERVICE_STOP_PENDING, 0), Pair(platform::SERVICE_STOPPED, 0)));
  // The values have gone through quoting, the stored command line and splitting. The port arrives
  // empty rather than as the default :2112, because an empty argument counts as given.
  EXPECT_THAT(endpoints_->Starts(1), ElementsAre(std::array<std::string, 3>{"C:\\Sentrova Logs\\", "/metrics", ""}));

  // A stopped service starts again, and goes away once removed.
  ASSERT_EQ(Message(startService(Context(), kName)), "ok");
  ASSERT_TRUE(manager_.WaitForState(kName, platform::SERVICE_RUNNING));
  EXPECT_EQ(Message(controlService(Context(), kName, "Stop")), "ok");
  // The service has stopped and the commands have closed their handles, so the removal takes
  // effect at once and config finds nothing.
  EXPECT_EQ(Message(removeService(Context(), kName)), "ok");
  EXPECT_FALSE(manager_.config(kName).has_value());
  EXPECT_EQ(manager_.open_handles(), 0u);
}

TEST_F(ServiceCommandsTest, RefusalsOfTheManagerCarryItsText) {
  // Opening the service fails before any start or control is tried, which is why all four commands
  // give the same text.
  const std::string notInstalled = std::string("could not access service: ") + testing::kServiceDoesNotExist;
  EXPECT_EQ(Message(startService(Context(), kName)), notInstalled);
  for (const char* command : {"Stop", "Pause", "Continue"}) {
    EXPECT_EQ(Message(controlService(Context(), kName, command)), notInstalled) << command;
  }

  ASSERT_EQ(Message(Install()), "ok");
  // The number in the message is the control code sent: 1 for Stop and 2 for Pause. An installed
  // service that has not been started refuses both.
  EXPECT_EQ(Message(controlService(Context(), kName, "Stop")),
            std::string("could not send control=1: ") + testing::kServiceNotActive);
  EXPECT_EQ(Message(controlService(Context(), kName, "Pause")),
            std::string("could not send control=2: ") + testing::kServiceNotActive);

  ASSERT_EQ(Message(startService(Context(), kName)), "ok");
  ASSERT_TRUE(manager_.WaitForState(kName, platform::SERVICE_RUNNING));
  // The wait above matters here as well: the second start is meant to meet a service that is
  // already running.
  EXPECT_EQ(Message(startService(Context(), kName)),
            std::string("could not start service: ") + testing::kServiceAlreadyRunning);
  EXPECT_EQ(Message(controlService(Context(), kName, "Stop")), "ok");
  EXPECT_EQ(manager_.open_handles(), 0u);
}

TEST_F(ServiceCommandsTest, ConnectFailureIsReturnedUnchangedByEveryCommand) {
  const std::vector<std::function<common::Status()>> commands = {
      [&] { return Install(); },
      [&] { return removeService(Context(), kName); },
      [&] { return startService(Context(), kName); },
      [&] { return controlService(Context(), kName, "Stop"); },
  };
  for (const auto& command : commands) {
    // An armed failure is used up by one call, so it has to be set again for each command. No
    // service is installed; the commands fail before they would look for it.
    manager_.FailNext("connect", "Access is denied.");
    EXPECT_EQ(Message(command()), "Access is denied.");
  }
}

struct WaitCase {
  std::string name;
  std::string command;
  // For {a, b} the control replies a and each query answers b; a single state is repeated for
  // ever.
  std::vector<uint32_t> states;  // in the control's reply, then in the queries
  std::string expected;
  // Expected number of sleeps, which is also the number of status queries made after the control's
  // reply.
  size_t pauses;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class ControlWaitTest : public ServiceCommandsTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ControlWaitTest, PollsEvery300msUntilTheTargetOrTenSeconds) {
  const WaitCase& c = GetParam();
  ASSERT_EQ(Message(Install()), "ok");
  // Script works on an installed service, so the install comes first. No handler runs, which lets
  // a case hold the service in a state for as long as it likes.
  manager_.Script(kName, c.states);

  EXPECT_EQ(Message(controlService(Context(), kName, c.command)), c.expected);
  // Compares the full list, so both the number of pauses and the length of each one must match.
  EXPECT_EQ(clock_.sleeps(), std::vector<Clock::duration>(c.pauses, std::chrono::milliseconds(300)));
}

constexpr uint32_t kRunning = platform::SERVICE_RUNNING;
constexpr uint32_t kPaused = platform::SERVICE_PAUSED;

INSTANTIATE_TEST_SUITE_P(
    Replies, ControlWaitTest,
    ::testing::Values(
        WaitCase{"ReachedInTheReply", "Pause", {kPaused}, "ok", 0},
        WaitCase{"ReachedAfterTwoQueries", "Pause", {kRunning, platform::SERVICE_PAUSE_PENDING, kPaused}, "ok", 2},
        // 34 pauses of 300 ms take the clock past the 10 s deadline.
        WaitCase{"NeverPaused", "Pause", {kRunning}, "timeout waiting for service to go to state=7", 34},
        WaitCase{"NeverStopped", "Stop", {kRunning}, "timeout waiting for service to go to state=1", 34},
        WaitCase{"NeverContinued", "Continue", {kPaused}, "timeout waiting for service to go to state=4", 34}),
    [](const auto& test) { return test.param.name; });

TEST_F(ServiceCommandsTest, DeadlineEqualToNowHasNotPassedYet) {
  ASSERT_EQ(Message(Install()), "ok");
  manager_.Script(kName, {kRunning});
  // Every sleep now moves the clock by 5 s whatever was asked for, which puts it exactly on the 10
  // s deadline; steps of 300 ms would jump over it.
  clock_.set_step(std::chrono::seconds(5));

  EXPECT_EQ(Message(controlService(Context(), kName, "Pause")), "timeout waiting for service to go to state=7");
  // At 5 s and at exactly 10 s the wait goes on; at 15 s it has passed.
  EXPECT_EQ(clock_.sleeps().size(), 3u);
}

TEST_F(ServiceCommandsTest, FailedStatusQueryEndsTheWait) {
  ASSERT_EQ(Message(Install()), "ok");
  manager_.Script(kName, {kRunning});
  // The control's reply says running, not paused, so the wait goes on to its first query, and that
  // one fails. The error ends the wait at once instead of being retried until the deadline.
  manager_.FailNext("query", "Access is denied.");

  EXPECT_EQ(Message(controlService(Context(), kName, "Pause")), "could not retrieve service status: Access is denied.");
  EXPECT_EQ(manager_.open_handles(), 0u);
}

// A service manager whose answers about this process are set by the test.
class ProcessManager final : public platform::ServiceControlManager {
 public:
  // True by default, so tests of the run itself only have to set the dispatcher.
  common::Result<bool> isService = true;
  // Must be set before a test reaches RunDispatcher, since calling an empty std::function throws.
  std::function<common::Status(platform::ServiceProgram&)> dispatcher;

  common::Result<bool> IsServiceProcess() override { return isService; }
  common::Status RunDispatcher(const std::string&, platform::ServiceProgram& program) override {
    return dispatcher(program);
  }
  common::Result<std::unique_ptr<platform::ServiceManagerConnection>> Connect(uint32_t) override {
    return common::Status::Error("unused");
  }
  common::Result<platform::CreatedKey> CreateKey(const std::string&) override {
    return common::Status::Error("unused");
  }
  common::Status DeleteKey(const std::string&) override { return common::Status::Error("unused"); }
};

class IsServiceTest : public ::testing::Test {
 protected:
  testing::FakeClock clock_;
  testsupport::FakeEventLog log_;
  myservice handler_{
      {[] {
         return std::vector<std::string>{"x.exe", "C:\\l\\", "/metrics", ":2112"};
       },
       [](const std::string&, const std::string&, const std::string&, std::stop_token) { return common::Status(); },
       &clock_}};
  ProcessManager manager_;
};

TEST_F(IsServiceTest, OrdinaryProcessReturnsAtOnce) {
  manager_.isService = false;
  manager_.dispatcher = [](platform::ServiceProgram&) -> common::Status {
    // Reports a failure if the dispatcher is called at all, since an ordinary process must carry
    // on with its own work.
    ADD_FAILURE() << "dispatcher ran";
    return {};
  };

  EXPECT_TRUE(IsService(manager_, handler_, kName).ok());
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(IsServiceTest, FailedQuestionIsReturnedUnlogged) {
  manager_.isService = common::Status::Error("Access is denied.");

  EXPECT_EQ(IsService(manager_, handler_, kName).message(), "Access is denied.");
  EXPECT_THAT(log_.lines(), IsEmpty());
}

// Unlike a failed question about the process, a failed run is written to the event log with the
// service name as well as returned.
TEST_F(IsServiceTest, FailedRunIsLoggedAndReturned) {
  manager_.dispatcher = [](platform::ServiceProgram&) {
    return common::Status::Error("The service process could not connect to the service controller.");
  };

  EXPECT_EQ(IsService(manager_, handler_, kName).message(),
            "The service process could not connect to the service controller.");
  EXPECT_THAT(log_.lines(), ElementsAre("error: sentrova_exporter service failed: The service process could not "
                                        "connect to the service controller."));
}

// A manager that refuses every status report still sees the service stop,
// and the run reports the refusal.
class RefusingSession final : public platform::ServiceSession {
 public:
  // Records the state before refusing it, so the test can see what was attempted. The lock covers
  // reports from different threads.
  common::Status SetStatus(const ServiceStatus& status) override {
    std::lock_guard lock(mutex);
    states.push_back(status.currentState);
    return common::Status::Error("The handle is invalid.");
  }
  std::mutex mutex;
  std::vector<uint32_t> states;
};

TEST_F(IsServiceTest, RefusedStatusReportsDoNotStopTheRun) {
  RefusingSession session;
  // Plays the dispatcher: Main runs on a thread of its own while the stop comes from this one. The
  // stop may arrive before the handler is ready, yet the start must still be reported first.
  manager_.dispatcher = [&](platform::ServiceProgram& program) {
    common::Status result;
    std::thread main([&] { result = program.Main({kName}, session); });
    program.Control({platform::SERVICE_CONTROL_STOP, 0, 0});
    // The join comes before the return because the other thread writes result.
    main.join();
    return result;
  };

  EXPECT_EQ(IsService(manager_, handler_, kName).message(), "The handle is invalid.");
  // All four states are reported although each report is refused, so a refusal does not cut the
  // run short.
  EXPECT_THAT(session.states, ElementsAre(platform::SERVICE_START_PENDING, platform::SERVICE_RUNNING,
                                          platform::SERVICE_STOP_PENDING, platform::SERVICE_STOPPED));
  // The handler itself stopped normally; the refused reports alone make the run count as failed.
  EXPECT_EQ(log_.lines().back(), "error: sentrova_exporter service failed: The handle is invalid.");
}

}  // namespace
}  // namespace service
