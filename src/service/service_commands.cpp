// The service run and the service commands bound to this system: its
// service control manager, its clock, this process's command line and the
// metrics endpoint.

#include "service/service_commands.h"

#include <string>
#include <vector>

#include "endpoint/start.h"
#include "platform/command_line.h"
#include "service/exe_path.h"
#include "service/service_control.h"

namespace service {
namespace {

CommandContext SystemContext() {
  return {&platform::SystemServiceControlManager(), &SystemClock(), [] { return exePath(); }};
}

}  // namespace

common::Status IsService(const std::string& name) {
  myservice handler({platform::CommandLineArguments, endpoint::start, &SystemClock()});
  return IsService(platform::SystemServiceControlManager(), handler, name);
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
