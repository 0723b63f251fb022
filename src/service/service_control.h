#pragma once
// The service commands and the service run, written against the
// service-manager interface, with the manager, the clock and the
// executable lookup handed in. service_commands.h binds them to the
// system's.

#include <functional>
#include <string>

#include "common/status.h"
#include "platform/service_manager.h"
#include "service/clock.h"
#include "service/myservice.h"

namespace service {

// The registry key under HKEY_LOCAL_MACHINE that holds the event sources of
// the Application log, one subkey per source.
inline constexpr const char* kEventLogApplicationKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
inline constexpr const char* kEventMessageFile = "%SystemRoot%\\System32\\EventCreate.exe";
// Error, warning and information events.
inline constexpr uint32_t kEventTypesSupported = 7;

// Waiting for a service to reach the state that a control asks for.
inline constexpr Clock::duration kControlDeadline = std::chrono::seconds(10);
inline constexpr Clock::duration kStatusPollPause = std::chrono::milliseconds(300);
// A service that stops with a scrape stuck still reports stopped, and its
// process ends, before the stop command gives up.
static_assert(kEndpointStopLimit + kStatusPollPause < kControlDeadline);

// What the service commands work with.
struct CommandContext {
  platform::ServiceControlManager* manager = nullptr;
  Clock* clock = nullptr;
  std::function<common::Result<std::string>()> executable;  // exePath, normally
};

// When `manager` says this process is a service, runs `handler` under its
// dispatcher until the service stops; logs and returns a failed run.
common::Status IsService(platform::ServiceControlManager& manager, myservice& handler, const std::string& name);

common::Status installService(const CommandContext& context, const std::string& name, const std::string& desc,
                              const std::string& logpath, const std::string& metricsPath, const std::string& port);
common::Status removeService(const CommandContext& context, const std::string& name);
common::Status startService(const CommandContext& context, const std::string& name);
common::Status controlService(const CommandContext& context, const std::string& name, const std::string& command);

// Registers the event source `name` of the Application log; fails when its
// key exists already.
common::Status SetupEventLogSource(platform::ServiceControlManager& manager, const std::string& name,
                                   const std::string& messageFile, uint32_t typesSupported);
common::Status RemoveEventLogSource(platform::ServiceControlManager& manager, const std::string& name);

}  // namespace service
