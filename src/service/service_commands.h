#pragma once
// Running as the Windows service, and managing that service from the
// command line. On systems without the Windows service control manager
// IsService does nothing and every command fails with the error "the
// Windows service control manager is not available on this system".

#include <string>

#include "common/status.h"

namespace service {

inline constexpr const char* kServiceName = "sentrova_exporter";
inline constexpr const char* kDisplayName = "Sentrova Exporter";

// When the service control manager started this process, runs the service
// until it stops; otherwise returns at once. Fails only when that question
// or the service run fails. When a scrape outlived the service's stop (see
// myservice::endpointRunning), ends the process at once with status 1.
common::Status IsService(const std::string& name);

common::Status installService(const std::string& name, const std::string& desc, const std::string& logpath,
                              const std::string& metricsPath, const std::string& port);
common::Status removeService(const std::string& name);
common::Status startService(const std::string& name);
// `command` is "Stop", "Pause" or "Continue".
common::Status controlService(const std::string& name, const std::string& command);

}  // namespace service
