#pragma once
// The service handler: reports the service's states to the dispatcher,
// starts the metrics endpoint, and answers control requests until it is
// told to stop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/service_manager.h"
#include "service/clock.h"
#include "service/endpoint_thread.h"
#include "service/hand_over.h"

namespace service {

// What the dispatcher hands to the handler for one control.
struct ChangeRequest {
  uint32_t cmd = 0;
  uint32_t eventType = 0;
  uintptr_t eventData = 0;
  platform::ServiceStatus currentStatus;  // the status last reported
  uintptr_t context = 0;
};

// How Execute ended. `ssec` says whether `exitCode` is specific to this
// service rather than a Win32 error code.
struct ExecuteResult {
  bool ssec = false;
  uint32_t exitCode = 0;
};

// The service's controls: stop, pause and continue, shutdown.
inline constexpr uint32_t kAcceptedControls =
    platform::SERVICE_ACCEPT_STOP | platform::SERVICE_ACCEPT_PAUSE_CONTINUE | platform::SERVICE_ACCEPT_SHUTDOWN;

// The service-specific exit code of a service whose endpoint could not
// serve, or could not be started since its command line could not be read.
inline constexpr uint32_t kEndpointFailedExitCode = 1;

// How long a stopping service waits for the scrapes in progress to end:
// well within the 10 s that the stop command waits for the stopped state.
inline constexpr Clock::duration kEndpointStopLimit = std::chrono::seconds(5);

class myservice {
 public:
  // Where the handler gets its values and whom it starts: in the service
  // process, its command line, the metrics endpoint and the system clock.
  struct Environment {
    std::function<common::Result<std::vector<std::string>>()> arguments;
    EndpointStart start;
    Clock* clock = nullptr;
    // Real time, not the clock's: the endpoint's thread and its scrapes are.
    Clock::duration endpointStopLimit = kEndpointStopLimit;
  };

  explicit myservice(Environment environment) : environment_(std::move(environment)) {}
  // Waits for an endpoint that was left running (see endpointRunning()).
  ~myservice() = default;

  // Reports start pending and running, starts the endpoint with command-line
  // arguments 1 to 3 (log path, metrics path, listen address) on a thread of
  // its own, then takes requests from `r` and reports to `changes` until a
  // stop or shutdown request. `args`, the start arguments, are not read.
  // Before it returns, the endpoint is stopped and its thread joined, within
  // environment.endpointStopLimit. Ends with exit code 0, or with the
  // service-specific exit code kEndpointFailedExitCode when the endpoint
  // could not serve or the command line could not be read.
  ExecuteResult Execute(const std::vector<std::string>& args, HandOver<ChangeRequest>& r,
                        HandOver<platform::ServiceStatus>& changes);

  // After Execute: whether a scrape did not end within the stop limit, so
  // that the endpoint's thread still runs and may still use the program's
  // static objects. The process must then end without destroying them.
  bool endpointRunning() const { return endpoint_ && endpoint_->running(); }

 private:
  // Stops the endpoint, waiting within the stop limit, and logs a scrape
  // that did not end in time.
  void StopEndpoint();

  Environment environment_;
  std::optional<EndpointThread> endpoint_;
};

}  // namespace service
