/*
 * Carries out one service run: Execute reports the starting states, reads the command line, starts
 * the endpoint on its own thread and answers control requests until a stop, a shutdown or an
 * endpoint failure. Reports go through a hand-over that blocks until they are taken, so another
 * thread must keep taking them while Execute runs. Once the endpoint has started, every way out
 * passes through StopEndpoint.
 */
#include "service/myservice.h"

#include <array>
#include <chrono>

#include "cli/exporter_options.h"
#include "logging/svlogger.h"

namespace service {
namespace {

// The service's three command-line values, with the exporter's option
// defaults for those that are missing.
struct ServiceParameters {
  std::string logpath = cli::kDefaultLogPath;
  std::string metricsPath = cli::kDefaultMetricsPath;
  std::string port = cli::kDefaultAddress;
};

ServiceParameters ReadParameters(const std::vector<std::string>& arguments) {
  ServiceParameters parameters;
  // The order is that of command-line arguments 1 to 3; the pointers let the loop overwrite the
  // defaults in place.
  const std::array<std::pair<const char*, std::string*>, 3> values = {{
      {"Log Path", &parameters.logpath},
      {"Metric Path", &parameters.metricsPath},
      {"Port", &parameters.port},
  }};
  std::string missing;
  for (size_t i = 0; i < values.size(); ++i) {
    auto [label, value] = values[i];
    // Argument 0 is the program. With two arguments in all, only logpath is filled, and the other
    // two keep their defaults and are logged. An empty argument counts as present.
    if (i + 1 < arguments.size()) {
      *value = arguments[i + 1];
    } else {
      missing += (missing.empty() ? "" : ", ") + std::string(label) + " \"" + *value + "\"";
    }
  }
  if (!missing.empty()) {
    logging::LogError("service command line lacks values, using the defaults for: " + missing);
  }
  return parameters;
}

void Report(HandOver<platform::ServiceStatus>& changes, uint32_t state, uint32_t accepts) {
  platform::ServiceStatus status;
  status.currentState = state;
  status.controlsAccepted = accepts;
  // Blocks until the status is taken; once the hand-over is closed, the status is dropped.
  changes.Put(status);
}

}  // namespace

ExecuteResult myservice::Execute(const std::vector<std::string>&, HandOver<ChangeRequest>& r,
                                 HandOver<platform::ServiceStatus>& changes) {
  Report(changes, platform::SERVICE_START_PENDING, 0);
  Report(changes, platform::SERVICE_RUNNING, kAcceptedControls);

  const common::Result<std::vector<std::string>> arguments = environment_.arguments();
  if (!arguments.ok()) {
    // Its defaults would have the endpoint listen on every address and read
    // another directory.
    logging::LogError("Cannot read the command line: " + arguments.status().message());
    Report(changes, platform::SERVICE_STOP_PENDING, 0);
    return {true, kEndpointFailedExitCode};
  }
  const ServiceParameters parameters = ReadParameters(*arguments);
  logging::LogInfo("starting Sentrova Exporter with the following:\n\t\tLog Path: " + parameters.logpath +
                   "\n\t\tMetric Path: " + parameters.metricsPath + "\n\t\tPort: " + parameters.port);

  // The endpoint serves until the service stops; it only comes back earlier
  // when it cannot serve, and then the service stops rather than stay
  // reported as running without an endpoint.
  endpoint_.emplace(environment_.start, parameters.logpath, parameters.metricsPath, parameters.port);

  for (;;) {
    // The token wakes this wait when the endpoint fails, without any control request. A request
    // already offered is still taken first.
    const std::optional<ChangeRequest> request = r.Take(endpoint_->failed());
    if (!request) {
      // No request means a failed endpoint or a closed hand-over; only the failure gives a nonzero
      // exit code.
      const bool failed = endpoint_->failed().stop_requested();
      if (failed) Report(changes, platform::SERVICE_STOP_PENDING, 0);
      StopEndpoint();
      return failed ? ExecuteResult{true, kEndpointFailedExitCode} : ExecuteResult{};
    }
    switch (request->cmd) {
      case platform::SERVICE_CONTROL_STOP:
      case platform::SERVICE_CONTROL_SHUTDOWN:
        // Reported before the wait in StopEndpoint, which can last as long as endpointStopLimit.
        Report(changes, platform::SERVICE_STOP_PENDING, 0);
        StopEndpoint();
        return {};
      // Pause and continue change only the reported state; the endpoint's thread is not touched.
      case platform::SERVICE_CONTROL_PAUSE: Report(changes, platform::SERVICE_PAUSED, kAcceptedControls); break;
      case platform::SERVICE_CONTROL_CONTINUE: Report(changes, platform::SERVICE_RUNNING, kAcceptedControls); break;
      case platform::SERVICE_CONTROL_INTERROGATE:
        // The same status goes out twice, 100 ms apart, and no other request is taken in between.
        changes.Put(request->currentStatus);
        environment_.clock->Sleep(std::chrono::milliseconds(100));
        changes.Put(request->currentStatus);
        break;
      default: logging::LogError("unexpected control request #" + std::to_string(request->cmd)); break;
    }
  }
}

void myservice::StopEndpoint() {
  // Needs endpoint_ to be set, so it may be called only after the emplace in Execute. On a timeout
  // the thread stays joinable, which is what endpointRunning reports.
  if (endpoint_->StopWithin(environment_.endpointStopLimit)) return;
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(environment_.endpointStopLimit);
  logging::LogError("the metrics endpoint did not stop within " + std::to_string(limit.count()) +
                    " ms, a scrape is still running: the process ends without waiting for it");
}

}  // namespace service
