/*
 * Installs, removes, starts and controls a service through the manager in the context, and runs
 * the handler when the process was started as a service. Each command connects, opens or creates
 * the service, and returns at the first failure. Installing pairs the service with an event-log
 * key, and removing deletes both. controlService also polls until the wanted state is reached,
 * while IsService puts a Dispatcher between the manager and the handler.
 */
#include "service/service_control.h"

#include <memory>

#include "logging/svlogger.h"
#include "service/command_line.h"
#include "service/dispatcher.h"

namespace service {
namespace {

using platform::Service;
using platform::ServiceManagerConnection;

common::Result<std::unique_ptr<ServiceManagerConnection>> Connect(const CommandContext& context) {
  // Every command asks for full access, so starting or controlling a service needs the same rights
  // to the manager as installing one.
  return context.manager->Connect(platform::SC_MANAGER_ALL_ACCESS);
}

// Setup and removal both build the path here, so that removal finds the key that setup made.
std::string EventSourceKey(const std::string& name) { return std::string(kEventLogApplicationKey) + "\\" + name; }

struct ControlTarget {
  uint32_t control = 0;
  uint32_t state = 0;
};

// The control that `command` sends and the state that it waits for; any
// other word sends 0 and waits for 0.
ControlTarget TargetOf(const std::string& command) {
  // The comparison is case-sensitive: "stop" matches nothing and yields zeros.
  if (command == "Stop") return {platform::SERVICE_CONTROL_STOP, platform::SERVICE_STOPPED};
  if (command == "Pause") return {platform::SERVICE_CONTROL_PAUSE, platform::SERVICE_PAUSED};
  if (command == "Continue") return {platform::SERVICE_CONTROL_CONTINUE, platform::SERVICE_RUNNING};
  return {};
}

}  // namespace

common::Status SetupEventLogSource(platform::ServiceControlManager& manager, const std::string& name,
                                   const std::string& messageFile, uint32_t typesSupported) {
  const std::string path = EventSourceKey(name);
  auto created = manager.CreateKey(path);
  if (!created.ok()) return created.status();
  std::unique_ptr<platform::RegistryKey> key = std::move(created->key);
  // CreateKey also succeeds for a key that is already there, so this flag decides. Returning
  // before the first write leaves the values of an existing source as they were.
  if (created->alreadyExisted) return common::Status::Error(path + " registry key already exists");
  if (auto s = key->SetDWordValue("CustomSource", 1); !s.ok()) return s;
  if (auto s = key->SetExpandStringValue("EventMessageFile", messageFile); !s.ok()) return s;
  return key->SetDWordValue("TypesSupported", typesSupported);
}

common::Status RemoveEventLogSource(platform::ServiceControlManager& manager, const std::string& name) {
  return manager.DeleteKey(EventSourceKey(name));
}

// Every operation below declares the manager connection before the service
// handle, so the handle is released first on every way out.

common::Status installService(const CommandContext& context, const std::string& name, const std::string& desc,
                              const std::string& logpath, const std::string& metricsPath, const std::string& port) {
  // Resolved before the manager is contacted, so a failure here leaves the system unchanged.
  auto exe = context.executable();
  if (!exe.ok()) return exe.status();
  auto manager = Connect(context);
  if (!manager.ok()) return manager.status();
  // Only a successful open proves that the service exists. Any other outcome, such as denied
  // access, goes on to Create, which reports its own failure.
  if (auto existing = (*manager)->Open(name, platform::SERVICE_ALL_ACCESS); existing.ok()) {
    return common::Status::Error("service " + name + " already exists");
  }
  platform::ServiceConfig config;
  config.name = name;
  config.displayName = desc;
  config.desiredAccess = platform::SERVICE_ALL_ACCESS;
  config.serviceType = platform::SERVICE_WIN32_OWN_PROCESS;
  config.startType = platform::SERVICE_DEMAND_START;
  config.errorControl = platform::SERVICE_ERROR_IGNORE;
  // The order must match ReadParameters, which takes arguments 1 to 3 as log path, metrics path
  // and port. Quoting keeps a path with blanks in one piece: `C:\my logs\` is written as `"C:\my
  // logs\\"`.
  config.binaryPathName = JoinCommandLine({*exe, logpath, metricsPath, port});
  auto created = (*manager)->Create(config);
  if (!created.ok()) return created.status();
  const common::Status registered =
      SetupEventLogSource(*context.manager, name, kEventMessageFile, kEventTypesSupported);
  // The new service is deleted again, since otherwise a retry would end at "already exists". The
  // setup failure is reported whether or not that deletion succeeds.
  if (!registered.ok()) {
    (void)(*created)->Delete();
    return common::Status::Error("SetupEventLogSource() failed: " + registered.message());
  }
  return {};
}

common::Status removeService(const CommandContext& context, const std::string& name) {
  auto manager = Connect(context);
  if (!manager.ok()) return manager.status();
  auto service = (*manager)->Open(name, platform::SERVICE_ALL_ACCESS);
  if (!service.ok()) return common::Status::Error("service " + name + " is not installed");
  // Windows only marks the service for deletion; the entry goes once it has stopped and its open
  // handles are closed. The event-log key is removed afterwards, so a failed deletion leaves both
  // in place.
  if (auto deleted = (*service)->Delete(); !deleted.ok()) return deleted;
  if (auto removed = RemoveEventLogSource(*context.manager, name); !removed.ok()) {
    return common::Status::Error("RemoveEventLogSource() failed: " + removed.message());
  }
  return {};
}

common::Status startService(const CommandContext& context, const std::string& name) {
  auto manager = Connect(context);
  if (!manager.ok()) return manager.status();
  auto service = (*manager)->Open(name, platform::SERVICE_ALL_ACCESS);
  if (!service.ok()) return common::Status::Error("could not access service: " + service.status().message());
  // Nothing here polls for the running state, unlike controlService, which waits for its target.
  if (auto started = (*service)->Start(); !started.ok()) {
    return common::Status::Error("could not start service: " + started.message());
  }
  return {};
}

common::Status controlService(const CommandContext& context, const std::string& name, const std::string& command) {
  const ControlTarget target = TargetOf(command);
  auto manager = Connect(context);
  if (!manager.ok()) return manager.status();
  auto service = (*manager)->Open(name, platform::SERVICE_ALL_ACCESS);
  if (!service.ok()) return common::Status::Error("could not access service: " + service.status().message());
  auto status = (*service)->Control(target.control);
  if (!status.ok()) {
    return common::Status::Error("could not send control=" + std::to_string(target.control) + ": " +
                                 status.status().message());
  }
  // Counted from the moment the control was accepted, so time spent connecting and sending does
  // not shorten the wait.
  const Clock::time_point deadline = context.clock->Now() + kControlDeadline;
  // The status that Control returned is tested first, so a service already in the target state
  // costs no pause. With the deadline at 10 s and a check at 9.9 s, one more pause and query
  // follow, and reaching the state then still counts as success.
  while (status->currentState != target.state) {
    if (deadline < context.clock->Now()) {
      return common::Status::Error("timeout waiting for service to go to state=" + std::to_string(target.state));
    }
    context.clock->Sleep(kStatusPollPause);
    status = (*service)->Query();
    if (!status.ok()) return common::Status::Error("could not retrieve service status: " + status.status().message());
  }
  return {};
}

common::Status IsService(platform::ServiceControlManager& manager, myservice& handler, const std::string& name) {
  auto isService = manager.IsServiceProcess();
  if (!isService.ok()) return isService.status();
  // A process not started as a service gets success without the handler having run.
  if (!*isService) return {};
  // Holds a reference to `handler`, so both must last until RunDispatcher returns.
  Dispatcher dispatcher(handler);
  common::Status run = manager.RunDispatcher(name, dispatcher);
  if (!run.ok()) logging::LogError(name + " service failed: " + run.message());
  return run;
}

}  // namespace service
