#pragma once
// The service handler: reports the service's states to the dispatcher,
// starts the metrics endpoint, and answers control requests until it is
// told to stop.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/service_manager.h"
#include "service/clock.h"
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

class myservice {
 public:
  // Where the handler gets its values and whom it starts: in the service
  // process, its command line, the metrics endpoint and the system clock.
  struct Environment {
    std::function<common::Result<std::vector<std::string>>()> arguments;
    std::function<common::Status(const std::string&, const std::string&, const std::string&)> start;
    Clock* clock = nullptr;
  };

  explicit myservice(Environment environment) : environment_(std::move(environment)) {}

  // Reports start pending and running, starts the endpoint with command-line
  // arguments 1 to 3 (log path, metrics path, listen address) on a thread of
  // its own, then takes requests from `r` and reports to `changes` until a
  // stop or shutdown request. `args`, the start arguments, are not read.
  // Ends with exit code 0, or with the service-specific exit code
  // kEndpointFailedExitCode when the endpoint could not serve or the
  // command line could not be read.
  ExecuteResult Execute(const std::vector<std::string>& args, HandOver<ChangeRequest>& r,
                        HandOver<platform::ServiceStatus>& changes);

 private:
  Environment environment_;
};

}  // namespace service
