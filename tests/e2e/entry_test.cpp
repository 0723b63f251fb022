// The entry, run as a real process: help, refused command lines, the
// service switches on a system without the service control manager, and
// the start of a foreground run. Every failure that the entry logs ends the
// process with status 1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/running_exporter.h"
#include "support/time_stamps.h"

namespace e2e {
namespace {

using testsupport::ChildProcess;
using testsupport::RunExporter;
using testsupport::RunResult;
using testsupport::StartExporter;
using testsupport::TempDir;
using testsupport::WithoutTimeStamps;

using Arguments = std::vector<std::string>;

// A loopback TCP port that is bound and listening for as long as this lives.
class TakenPort {
 public:
  TakenPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 in the zeroed address, so the system picks a free one and no test depends
    // on a fixed number.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order matters: the socket has to be bound before it listens, and getsockname then
    // overwrites address with the port that was picked.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
  }
  ~TakenPort() { close(fd_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The message is one log entry of four lines. Only its first line starts with a bracketed level,
// which lets the tests tell entries apart by a line break followed by a bracket.
std::string StartMessage(const std::string& logpath, const std::string& metricsPath, const std::string& port) {
  return "[info] - Starting Sentrova Exporter with the following:\n\t\tLog Path: " + logpath +
         "\n\t\tMetric Path: " + metricsPath + "\n\t\tPort: " + port + "\n";
}

TEST(EntryTest, HelpGoesToStandardErrorAndEndsTheRun) {
  for (const Arguments& arguments : {Arguments{"-h"}, Arguments{"--help"}}) {
    const RunResult run = RunExporter(arguments);
    EXPECT_EQ(run.exitStatus, 0) << arguments[0];
    EXPECT_EQ(run.out, "") << arguments[0];
    // Only the start and one option line are checked here; ExporterOptionsTest compares the whole
    // usage text.
    EXPECT_EQ(run.err.rfind("usage: sentrova_exporter [<flags>]\n\nFlags:\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("      --telemetry.addr=\":2112\"  Addresses on which to expose metrics\n"),
              std::string::npos)
        << run.err;
  }
}

// A refused command line is reported on standard error and leaves standard output empty. A failed
// service command does the reverse: its error is a log entry on standard output.
TEST(EntryTest, RefusedCommandLineEndsWithStatusOne) {
  const std::pair<Arguments, std::string> cases[] = {
      {{"--bogus"}, "unknown long flag '--bogus'"},
      {{"-x"}, "unknown short flag '-x'"},
      {{"--telemetry.addr"}, "expected argument for flag '--telemetry.addr'"},
      {{"--logpath", "C:\\a\\", "--logpath=C:\\b\\"}, "flag 'logpath' cannot be repeated"},
      {{"extra"}, "unexpected extra"},
      // What a service process holds after its service run has ended.
      {{"C:\\logs\\", "/metrics", ":2112"}, "unexpected C:\\logs\\"},
  };
  for (const auto& [arguments, message] : cases) {
    const RunResult run = RunExporter(arguments);
    EXPECT_EQ(run.exitStatus, 1) << arguments[0];
    EXPECT_EQ(run.out, "") << arguments[0];
    EXPECT_EQ(run.err, "sentrova_exporter: error: " + message + ", try --help\n");
  }
}

TEST(EntryTest, FailedServiceCommandLogsItsErrorAndEndsWithStatusOne) {
  // Whichever command is chosen, the outcome is the same. The last two cases give two switches at
  // once, and an install turned off so that continue decides.
  const Arguments cases[] = {
      {"--service.install"},
      {"--service.uninstall"},
      {"--service.start"},
      {"--service.stop"},
      {"--service.pause"},
      {"--service.continue"},
      {"--service.stop", "--service.install"},
      {"--no-service.install", "--service.continue", "--logpath", "D:\\logs"},
  };
  for (const Arguments& arguments : cases) {
    const RunResult run = RunExporter(arguments);
    const std::string label = ::testing::PrintToString(arguments);
    EXPECT_EQ(run.exitStatus, 1) << label;
    EXPECT_EQ(run.err, "") << label;
    // The output is compared whole, so this also shows that a failed command does not go on to a
    // foreground run, which would log its start message.
    EXPECT_EQ(WithoutTimeStamps(run.out),
              "[error] - the Windows service control manager is not available on this system\n")
        << label;
  }
}

// With the address taken or unusable, the foreground run logs its start
// message, then the failure as its last line, and ends with status 1.
TEST(EntryTest, ForegroundRunReportsAFailedStart) {
  const TakenPort taken;
  // Each pair holds the address to listen on and a text that the failure must contain. For the
  // taken port that is just the address, so the wording of the system's error is left open. 65536
  // is one above the highest TCP port, 1:2:3 has more colons than host and port need, and the last
  // address never closes its bracket.
  const std::pair<std::string, std::string> cases[] = {
      {taken.address(), taken.address()},
      {"127.0.0.1:65536", "address 127.0.0.1:65536: invalid port"},
      {"1:2:3", "address 1:2:3: too many colons in address"},
      {"[::1:2112", "address [::1:2112: missing ']' in address"},
  };
  // An empty directory of its own keeps the pass at start-up short.
  const TempDir directory;
  const std::string logpath = directory.path() + "/";
  for (const auto& [address, failure] : cases) {
    // The install switch turned off must not count as a command, so the exporter still runs in the
    // foreground.
    const RunResult run = RunExporter({"--no-service.install", "--logpath", logpath, "--telemetry.addr", address});
    // A run that timed out did not end by itself, so its exit status would say nothing about the
    // failed start; the test stops here and shows the output.
    ASSERT_FALSE(run.timedOut) << address << "\n" << run.out;
    EXPECT_EQ(run.exitStatus, 1) << address;
    EXPECT_EQ(run.err, "") << address;

    const std::string out = WithoutTimeStamps(run.out);
    EXPECT_EQ(out.rfind(StartMessage(logpath, "/metrics", address), 0), 0u) << out;
    // Finds the last such entry; the line break in front makes sure that it begins a line.
    const size_t at = out.rfind("\n[error] - Error starting sentrova_exporter. err: ");
    ASSERT_NE(at, std::string::npos) << out;
    // The search starts one past the line break of the entry itself, so a hit could only be a
    // later entry.
    EXPECT_EQ(out.find("\n[", at + 1), std::string::npos) << "the failure is the last line:\n" << out;
    EXPECT_NE(out.find(failure, at), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
  }
}

TEST(EntryTest, NoArgumentsStartWithTheDefaults) {
  const std::unique_ptr<ChildProcess> started = StartExporter({});
  ChildProcess& process = *started;
  const std::string expected = StartMessage("C:\\Sentrova\\log\\", "/metrics", ":2112");
  // Waits for enough characters, not for the right ones: a wrong message ends the wait at once and
  // shows up in the comparison below, instead of using up the 30 seconds.
  process.waitForOutput([&](const std::string& out) { return WithoutTimeStamps(out).size() >= expected.size(); },
                        std::chrono::seconds(30));
  process.terminate();
  const RunResult run = process.finish(std::chrono::seconds(30));
  // Only the start of the output is compared. What follows, and the exit status, depend on whether
  // port 2112 is free on the machine and on when the signal arrives.
  EXPECT_EQ(WithoutTimeStamps(run.out).substr(0, expected.size()), expected);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace e2e
