#pragma once
// An in-process service control manager that behaves like the Windows one
// towards the service code: services with their registration and state,
// the refusals and error texts of Windows, handles that must be released,
// and a registry of keys. A started service runs in a thread of its own as
// a service process would: our own IsService with the real dispatcher and
// handler, its command line split back from the stored one by the rules of
// the C runtime.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/service_manager.h"
#include "service/clock.h"
#include "service/endpoint_thread.h"

namespace platform {

inline void PrintTo(const ServiceStatus& s, std::ostream* out) {
  *out << "{state " << s.currentState << ", accepts " << s.controlsAccepted << ", type " << s.serviceType << ", exit "
       << s.win32ExitCode << "/" << s.serviceSpecificExitCode << ", checkpoint " << s.checkPoint << "}";
}

}  // namespace platform

namespace service::testing {

// A clock whose time moves only when someone sleeps. Each Sleep moves it by
// the time asked for, or by `step` when that is set.
class FakeClock final : public Clock {
 public:
  time_point Now() override;
  void Sleep(duration d) override;

  std::vector<duration> sleeps();
  void set_step(duration step);

 private:
  std::mutex mutex_;
  time_point now_{};
  std::optional<duration> step_;
  std::vector<duration> sleeps_;
};

// Splits a command line the way the C runtime splits it into argv.
std::vector<std::string> SplitCommandLine(const std::string& line);

using RegistryValue = std::variant<uint32_t, std::string>;  // REG_DWORD, REG_EXPAND_SZ

class FakeServiceManager final : public platform::ServiceControlManager {
 public:
  // `clock` is the clock of the services' handlers; `endpoint` is what their
  // handlers start.
  FakeServiceManager(Clock& clock, EndpointStart endpoint);
  ~FakeServiceManager() override;  // stops the services that still run

  // This process is the manager's client, never a service.
  common::Result<bool> IsServiceProcess() override { return false; }
  common::Status RunDispatcher(const std::string& name, platform::ServiceProgram& program) override;
  common::Result<std::unique_ptr<platform::ServiceManagerConnection>> Connect(uint32_t desiredAccess) override;
  common::Result<platform::CreatedKey> CreateKey(const std::string& path) override;
  common::Status DeleteKey(const std::string& path) override;

  // The next call of `operation` ("connect", "create", "delete", "start",
  // "control", "query", "create key", "set value", "delete key") fails with
  // `text`.
  void FailNext(const std::string& operation, const std::string& text);

  // Makes the installed service `name` a stand-in that runs no handler: it
  // is running at once, its control replies carry states[0] and its queries
  // the following states in turn, the last one for ever after.
  void Script(const std::string& name, std::vector<uint32_t> states);

  // What the service code did, in order: "connect 0xf003f", "open NAME",
  // "create NAME", "delete NAME", "start NAME", "control NAME 2",
  // "query NAME", "close service", "close manager", "create key PATH",
  // "set PATH NAME", "close key", "delete key PATH".
  std::vector<std::string> events();
  void clear_events();

  std::optional<platform::ServiceConfig> config(const std::string& name);
  uint32_t state(const std::string& name);  // SERVICE_STOPPED when not installed
  // Waits (a few seconds at most) until the service `name` is in `state`.
  bool WaitForState(const std::string& name, uint32_t state);
  // Every status that the service reported in its latest run.
  std::vector<platform::ServiceStatus> reports(const std::string& name);
  bool has_key(const std::string& path);
  std::map<std::string, RegistryValue> key_values(const std::string& path);
  void add_key(const std::string& path);
  size_t open_handles();

 private:
  struct ServiceRecord {
    platform::ServiceConfig config;
    platform::ServiceStatus status;
    std::vector<platform::ServiceStatus> reports;
    bool markedForDelete = false;
    int handles = 0;
    platform::ServiceProgram* program = nullptr;  // while the service process runs
    int controlsInFlight = 0;
    std::thread process;
    std::optional<std::deque<uint32_t>> script;
  };
  class Connection;
  class ServiceHandle;
  class Key;
  class ProcessView;
  class Session;

  common::Status Failure(const std::string& operation);  // under mutex_
  void Event(std::string event);                         // under mutex_
  void ReleaseHandle(const std::string& name);
  void RemoveIfDeletable(const std::string& name);  // under mutex_
  void RunServiceProcess(const std::string& name, std::vector<std::string> argv);
  common::Status StartService(const std::string& name);
  common::Result<platform::ServiceStatus> ControlService(const std::string& name, uint32_t control);
  common::Result<platform::ServiceStatus> QueryService(const std::string& name);
  void SetStatus(const std::string& name, const platform::ServiceStatus& status);

  Clock& clock_;
  EndpointStart endpoint_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, ServiceRecord> services_;
  std::map<std::string, std::map<std::string, RegistryValue>> keys_;
  std::map<std::string, std::string> failures_;
  std::vector<std::string> events_;
  std::vector<std::thread> retired_;  // service threads that have ended
  int connections_ = 0;
  int openKeys_ = 0;
};

// Windows' texts for the refusals of the service control manager.
inline constexpr const char* kServiceDoesNotExist = "The specified service does not exist as an installed service.";
inline constexpr const char* kServiceExists = "The specified service already exists.";
inline constexpr const char* kServiceAlreadyRunning = "An instance of the service is already running.";
inline constexpr const char* kServiceNotActive = "The service has not been started.";
inline constexpr const char* kServiceCannotAcceptControl = "The service cannot accept control messages at this time.";
inline constexpr const char* kServiceMarkedForDelete = "The specified service has been marked for deletion.";
inline constexpr const char* kFileNotFound = "The system cannot find the file specified.";

}  // namespace service::testing
