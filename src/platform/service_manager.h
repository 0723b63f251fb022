#pragma once
// The Windows service control manager, seen from both sides: the program
// that manages its own service (connect, open, create, delete, start,
// control, query) and the service process that the manager starts (the
// dispatcher with its status reports and control requests). The
// event-source key of the event log lives in the registry and is created
// and deleted here too.
//
// On Windows this is the real service control manager. Elsewhere the
// process is never a service and every other operation fails with the
// error "the Windows service control manager is not available on this
// system".
//
// The constants below carry their Windows API names and values. A file
// that also includes <windows.h> must include this header first, since
// <windows.h> defines the same names as macros (and for the same reason no
// method here carries the name of a Windows API function).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"

namespace platform {

// Service states.
inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;
inline constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr uint32_t SERVICE_PAUSED = 7;

// Control codes.
inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

// Controls accepted.
inline constexpr uint32_t SERVICE_ACCEPT_STOP = 0x1;
inline constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;
inline constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 0x4;

// Registration settings.
inline constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr uint32_t SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr uint32_t SERVICE_DEMAND_START = 3;
inline constexpr uint32_t SERVICE_ERROR_IGNORE = 0;

// Exit codes.
inline constexpr uint32_t NO_ERROR = 0;
inline constexpr uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;

// A service status as SetServiceStatus takes it and the manager reports it.
struct ServiceStatus {
  uint32_t serviceType = 0;
  uint32_t currentState = 0;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  uint32_t processId = 0;

  bool operator==(const ServiceStatus&) const = default;
};

// One control that the manager delivers to a running service.
struct ControlRequest {
  uint32_t control = 0;
  uint32_t eventType = 0;
  uintptr_t eventData = 0;
};

// The arguments of CreateService that the exporter sets; everything else
// (load order group, tag, dependencies, account, password) is left out.
struct ServiceConfig {
  std::string name;
  std::string displayName;
  uint32_t desiredAccess = 0;
  uint32_t serviceType = 0;
  uint32_t startType = 0;
  uint32_t errorControl = 0;
  std::string binaryPathName;  // the command line the manager starts
};

// An open service; the handle is released when the object is destroyed.
class Service {
 public:
  virtual ~Service() = default;
  virtual common::Status Delete() = 0;
  // Starts the service with no start arguments.
  virtual common::Status Start() = 0;
  // Sends `control`; yields the status that came back with the reply.
  virtual common::Result<ServiceStatus> Control(uint32_t control) = 0;
  virtual common::Result<ServiceStatus> Query() = 0;
};

// A connection to the manager, released when the object is destroyed.
class ServiceManagerConnection {
 public:
  virtual ~ServiceManagerConnection() = default;
  // OpenService.
  virtual common::Result<std::unique_ptr<Service>> Open(const std::string& name, uint32_t desiredAccess) = 0;
  // CreateService.
  virtual common::Result<std::unique_ptr<Service>> Create(const ServiceConfig& config) = 0;
};

// An open key of HKEY_LOCAL_MACHINE, closed when the object is destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual common::Status SetDWordValue(const std::string& name, uint32_t value) = 0;
  virtual common::Status SetExpandStringValue(const std::string& name, const std::string& value) = 0;
};

struct CreatedKey {
  std::unique_ptr<RegistryKey> key;
  bool alreadyExisted = false;  // the key was there before and has been opened
};

// What a service run tells the manager while it runs.
class ServiceSession {
 public:
  virtual ~ServiceSession() = default;
  virtual common::Status SetStatus(const ServiceStatus& status) = 0;
};

// The program that the dispatcher runs as the service.
class ServiceProgram {
 public:
  virtual ~ServiceProgram() = default;
  // Runs the service on a thread of the dispatcher's; `args` are the start
  // arguments. Returning means the service has stopped and said so.
  virtual common::Status Main(const std::vector<std::string>& args, ServiceSession& session) = 0;
  // Called on a thread of the dispatcher's for every control the manager
  // delivers, one at a time, while Main runs; returns quickly once Main
  // has returned.
  virtual void Control(const ControlRequest& request) = 0;
};

class ServiceControlManager {
 public:
  virtual ~ServiceControlManager() = default;

  // Whether the manager started this process as a service.
  virtual common::Result<bool> IsServiceProcess() = 0;
  // Runs the dispatcher for the own-process service `name` until `program`
  // has stopped; returns only after every call of its Control has.
  virtual common::Status RunDispatcher(const std::string& name, ServiceProgram& program) = 0;

  // OpenSCManager on the local machine, its active database.
  virtual common::Result<std::unique_ptr<ServiceManagerConnection>> Connect(uint32_t desiredAccess) = 0;

  // Creates the key `path` under HKEY_LOCAL_MACHINE for setting values, or
  // opens it when it exists already.
  virtual common::Result<CreatedKey> CreateKey(const std::string& path) = 0;
  // Deletes the key `path` (which has no subkeys) under HKEY_LOCAL_MACHINE.
  virtual common::Status DeleteKey(const std::string& path) = 0;
};

// The service control manager of this operating system.
ServiceControlManager& SystemServiceControlManager();

}  // namespace platform
