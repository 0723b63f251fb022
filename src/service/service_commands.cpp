// The service run and the service commands bound to this system: its
// service control manager, its clock, this process's command line and the
// metrics endpoint.

#include "service/service_commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "endpoint/start.h"
#include "platform/command_line.h"
#include "service/exe_path.h"
#include "service/service_control.h"

namespace service {
namespace {

constexpr int kEndpointLeftRunningStatus = 1;

CommandContext SystemContext() {
  return {&platform::SystemServiceControlManager(), &SystemClock(), [] { return exePath(); }};
}

}  // namespace

common::Status IsService(const std::string& name) {
  myservice handler({platform::CommandLineArguments, endpoint::start, &SystemClock()});
  common::Status run = IsService(platform::SystemServiceControlManager(), handler, name);
  if (handler.endpointRunning()) {
    // A scrape that outlived the stop limit (a log file on a share that does
    // not answer) may still use the static objects that a normal end would
    // destroy, and may never end: the process ends here, with the status
    // that the refusal of the service's arguments would have given it.
    std::fflush(nullptr);
    std::_Exit(kEndpointLeftRunningStatus);
  }
  return run;
}

common::Status installService(const std::string& name, const std::string& desc, const std::string& logpath,
                              const std::string& metricsPath, const std::string& port) {
  return installService(SystemContext(), name, desc, logpath, metricsPath, port);
}

common::Status removeService(const std::string& name) { return removeService(SystemContext(), name); }

common::Status startService(const std::string& name) { return startService(SystemContext(), name); }

common::Status controlService(const std::string& name, const std::string& command) {
  return controlService(SystemContext(), name, command);
}

}  // namespace service
