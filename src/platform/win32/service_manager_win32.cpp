// The Windows service control manager and the event-source keys of the
// registry.

// First, before <windows.h> turns its constants into macros.
#include "platform/service_manager.h"

#include <windows.h>

#include <tlhelp32.h>

#include <condition_variable>
#include <mutex>
#include <string_view>

#include "platform/win32/text_win32.h"

namespace platform {
namespace {

using win32::SystemError;
using win32::Utf16;

// To be called straight after the function that failed, since a later Windows call may overwrite
// the thread's error code.
common::Status LastError() { return SystemError(GetLastError()); }

// SERVICE_STATUS or SERVICE_STATUS_PROCESS.
template <typename WindowsStatus>
ServiceStatus FromWindows(const WindowsStatus& status) {
  // processId stays 0 here, because SERVICE_STATUS has no such member; Query fills it in from the
  // larger structure.
  ServiceStatus result;
  result.serviceType = status.dwServiceType;
  result.currentState = status.dwCurrentState;
  result.controlsAccepted = status.dwControlsAccepted;
  result.win32ExitCode = status.dwWin32ExitCode;
  result.serviceSpecificExitCode = status.dwServiceSpecificExitCode;
  result.checkPoint = status.dwCheckPoint;
  result.waitHint = status.dwWaitHint;
  return result;
}

// Owns the service handle. Open and Create build this object only after their null check, so the
// destructor has a real handle to close.
class WindowsService final : public Service {
 public:
  explicit WindowsService(SC_HANDLE handle) : handle_(handle) {}
  ~WindowsService() override { CloseServiceHandle(handle_); }
  WindowsService(const WindowsService&) = delete;
  WindowsService& operator=(const WindowsService&) = delete;

  // Windows only marks the service for deletion; it disappears once it has stopped and every open
  // handle to it is closed, this one included.
  common::Status Delete() override { return DeleteService(handle_) ? common::Status() : LastError(); }

  // Success means that the service's process and main thread were started, not that the service is
  // running; Query shows when the state reaches SERVICE_RUNNING.
  common::Status Start() override { return StartServiceW(handle_, 0, nullptr) ? common::Status() : LastError(); }

  common::Result<ServiceStatus> Control(uint32_t control) override {
    SERVICE_STATUS status{};
    if (!ControlService(handle_, control, &status)) return LastError();
    return FromWindows(status);
  }

  common::Result<ServiceStatus> Query() override {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(handle_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed)) {
      return LastError();
    }
    ServiceStatus result = FromWindows(status);
    result.processId = status.dwProcessId;
    return result;
  }

 private:
  SC_HANDLE handle_;
};

// Owns the manager handle. A service opened or created here has a handle of its own, which its
// WindowsService closes separately.
class WindowsConnection final : public ServiceManagerConnection {
 public:
  explicit WindowsConnection(SC_HANDLE handle) : handle_(handle) {}
  ~WindowsConnection() override { CloseServiceHandle(handle_); }
  WindowsConnection(const WindowsConnection&) = delete;
  WindowsConnection& operator=(const WindowsConnection&) = delete;

  common::Result<std::unique_ptr<Service>> Open(const std::string& name, uint32_t desiredAccess) override {
    SC_HANDLE service = OpenServiceW(handle_, Utf16(name).c_str(), desiredAccess);
    if (service == nullptr) return LastError();
    return std::unique_ptr<Service>(std::make_unique<WindowsService>(service));
  }

  common::Result<std::unique_ptr<Service>> Create(const ServiceConfig& config) override {
    // No load order group, tag, dependencies, account or password: the
    // service runs as LocalSystem.
    SC_HANDLE service =
        CreateServiceW(handle_, Utf16(config.name).c_str(), Utf16(config.displayName).c_str(), config.desiredAccess,
                       config.serviceType, config.startType, config.errorControl, Utf16(config.binaryPathName).c_str(),
                       nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr) return LastError();
    return std::unique_ptr<Service>(std::make_unique<WindowsService>(service));
  }

 private:
  SC_HANDLE handle_;
};

class WindowsRegistryKey final : public RegistryKey {
 public:
  explicit WindowsRegistryKey(HKEY key) : key_(key) {}
  ~WindowsRegistryKey() override { RegCloseKey(key_); }
  WindowsRegistryKey(const WindowsRegistryKey&) = delete;
  WindowsRegistryKey& operator=(const WindowsRegistryKey&) = delete;

  common::Status SetDWordValue(const std::string& name, uint32_t value) override {
    const DWORD data = value;
    return Set(name, REG_DWORD, &data, sizeof data);
  }

  common::Status SetExpandStringValue(const std::string& name, const std::string& value) override {
    const std::wstring data = Utf16(value);
    // The registry wants the size in bytes with the terminating zero: "abc" takes (3 + 1) * 2 = 8.
    return Set(name, REG_EXPAND_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }

 private:
  common::Status Set(const std::string& name, DWORD type, const void* data, DWORD size) {
    const LSTATUS status = RegSetValueExW(key_, Utf16(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
    // Registry functions return their error code directly, so GetLastError is not consulted.
    return status == ERROR_SUCCESS ? common::Status() : SystemError(static_cast<uint32_t>(status));
  }

  HKEY key_;
};

// The process that the dispatcher serves. StartServiceCtrlDispatcher takes
// a plain function without context, so the one dispatcher of the process
// finds its program here.
//
// StartServiceCtrlDispatcher returns as soon as the service has reported
// itself stopped, while the service's thread may still be on its way out,
// and controls come on a thread of the manager's: the dispatch ends only
// when neither is still with the program.
struct Dispatch {
  // The service table and ServiceMain use this buffer, so it must stay unchanged while the
  // dispatcher runs.
  std::wstring name;
  ServiceProgram* program = nullptr;
  // Written by ServiceMain between Enter and Leave and read by RunDispatcher after End; the mutex
  // orders the two.
  common::Status result;

  std::mutex mutex;
  std::condition_variable idle;
  int threadsInside = 0;  // service mains and controls running the program
  bool ended = false;     // no new control reaches the program

  // The check and the count happen under one lock, so End either sees this thread counted and
  // waits for it, or has set ended first and the thread is turned away. Each true result needs one
  // Leave.
  bool Enter() {
    std::lock_guard lock(mutex);
    if (ended) return false;
    ++threadsInside;
    return true;
  }
  // Notifying under the lock keeps End from returning, and RunDispatcher from destroying this
  // object, before notify_all is done.
  void Leave() {
    std::lock_guard lock(mutex);
    --threadsInside;
    idle.notify_all();
  }
  // Stops new controls and waits until every thread has left.
  void End() {
    std::unique_lock lock(mutex);
    ended = true;
    idle.wait(lock, [&] { return threadsInside == 0; });
  }
};
// Points to a local variable of RunDispatcher, set before the dispatcher starts and cleared after
// End. Only ServiceMain needs it, as HandleControl receives the same pointer as its context.
Dispatch* currentDispatch = nullptr;

// The status handle is not closed, as Windows requires no release for it. processId is not passed
// on, since SERVICE_STATUS cannot carry it.
class WindowsSession final : public ServiceSession {
 public:
  explicit WindowsSession(SERVICE_STATUS_HANDLE handle) : handle_(handle) {}

  common::Status SetStatus(const ServiceStatus& status) override {
    SERVICE_STATUS reported{};
    reported.dwServiceType = status.serviceType;
    reported.dwCurrentState = status.currentState;
    reported.dwControlsAccepted = status.controlsAccepted;
    reported.dwWin32ExitCode = status.win32ExitCode;
    reported.dwServiceSpecificExitCode = status.serviceSpecificExitCode;
    reported.dwCheckPoint = status.checkPoint;
    reported.dwWaitHint = status.waitHint;
    return SetServiceStatus(handle_, &reported) ? common::Status() : LastError();
  }

 private:
  SERVICE_STATUS_HANDLE handle_;
};

// Runs on the dispatcher's thread, one control at a time.
DWORD WINAPI HandleControl(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
  auto* dispatch = static_cast<Dispatch*>(context);
  // A control that arrives after End has begun is acknowledged without touching the program, which
  // the caller may be about to destroy.
  if (!dispatch->Enter()) return NO_ERROR;
  dispatch->program->Control({control, eventType, reinterpret_cast<uintptr_t>(eventData)});
  dispatch->Leave();
  return NO_ERROR;
}

// Runs on a thread that the dispatcher starts for the service.
void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  Dispatch& dispatch = *currentDispatch;
  if (!dispatch.Enter()) return;
  // Passing the dispatch as context lets HandleControl work without the global pointer.
  SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(dispatch.name.c_str(), HandleControl, &dispatch);
  if (handle == nullptr) {
    // Without a handle no status can be reported, so Main is not run and this error becomes the
    // result of RunDispatcher.
    dispatch.result = LastError();
  } else {
    std::vector<std::string> args;
    // The manager passes the service name as the first argument, ahead of any start arguments.
    for (DWORD i = 0; i < argc; ++i) args.push_back(win32::Utf8(argv[i]));
    WindowsSession session(handle);
    dispatch.result = dispatch.program->Main(args, session);
  }
  dispatch.Leave();
}

// Whether the parent of this process is the service control manager's
// process, services.exe.
common::Result<bool> ParentIsServiceManager() {
  // Both walks below read this one snapshot. The first finds this process's entry and takes its
  // parent's id; the second starts again from the top, since the parent may be listed before its
  // child.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return LastError();
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  // Stays false when no parent id was found or the parent has no entry in the snapshot, for
  // instance because it has exited.
  bool isServiceManager = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = parent != 0 && Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) {
      // The entry holds a bare file name; the comparison ignores case and does not depend on the
      // locale, so Services.exe matches too.
      isServiceManager = CompareStringOrdinal(entry.szExeFile, -1, L"services.exe", -1, TRUE) == CSTR_EQUAL;
      break;
    }
  }
  CloseHandle(snapshot);
  return isServiceManager;
}

class WindowsServiceControlManager final : public ServiceControlManager {
 public:
  // Asking StartServiceCtrlDispatcher instead would block for seconds in a
  // console process before it fails.
  common::Result<bool> IsServiceProcess() override { return ParentIsServiceManager(); }

  common::Status RunDispatcher(const std::string& name, ServiceProgram& program) override {
    Dispatch dispatch;
    dispatch.name = Utf16(name);
    dispatch.program = &program;
    currentDispatch = &dispatch;
    // The pair of nulls ends the table.
    SERVICE_TABLE_ENTRYW table[] = {{dispatch.name.data(), ServiceMain}, {nullptr, nullptr}};
    // Blocks until the service has stopped, or fails when the manager did not start this process.
    const BOOL ran = StartServiceCtrlDispatcherW(table);
    // Saved before End, whose locking and waiting could change the thread's error code.
    const DWORD error = GetLastError();
    // Must come before dispatch goes out of scope and before its result is read. When the
    // dispatcher never started, no thread is inside and this returns at once.
    dispatch.End();
    currentDispatch = nullptr;
    if (!ran) return SystemError(error);
    return dispatch.result;
  }

  common::Result<std::unique_ptr<ServiceManagerConnection>> Connect(uint32_t desiredAccess) override {
    // The two nulls select the local machine and its active database.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, desiredAccess);
    if (manager == nullptr) return LastError();
    return std::unique_ptr<ServiceManagerConnection>(std::make_unique<WindowsConnection>(manager));
  }

  common::Result<CreatedKey> CreateKey(const std::string& path) override {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // KEY_SET_VALUE is the only right asked for, enough for the two setters of RegistryKey.
    const LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Utf16(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_SET_VALUE, nullptr, &key, &disposition);
    if (status != ERROR_SUCCESS) return SystemError(static_cast<uint32_t>(status));
    return CreatedKey{std::make_unique<WindowsRegistryKey>(key), disposition == REG_OPENED_EXISTING_KEY};
  }

  common::Status DeleteKey(const std::string& path) override {
    // A key that does not exist is reported as an error, not as success.
    const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, Utf16(path).c_str());
    return status == ERROR_SUCCESS ? common::Status() : SystemError(static_cast<uint32_t>(status));
  }
};

}  // namespace

ServiceControlManager& SystemServiceControlManager() {
  static WindowsServiceControlManager manager;
  return manager;
}

}  // namespace platform
