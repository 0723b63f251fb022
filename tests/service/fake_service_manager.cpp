/*
 * Keeps services, registry keys, planned failures and the event log behind one mutex, and hands
 * out small handle objects that reach back into them. Starting a service spawns a thread that runs
 * IsService against a ProcessView, whose dispatcher publishes the program pointer in the service's
 * record. From then on ControlService calls that program directly and waits on changed_ for the
 * reports that come back through Session. When the program's Main returns, the dispatcher waits
 * for controls still being delivered, clears the pointer and passes its thread to retired_, which
 * the destructor joins. The mutex is not recursive, so handler code and handle destructors have to
 * run without it.
 */
#include "service/fake_service_manager.h"

#include <chrono>
#include <sstream>

#include "service/myservice.h"
#include "service/service_control.h"

namespace service::testing {

using platform::ServiceStatus;

// How long the fake waits for a service thread before it gives up; only
// reached when the code under test hangs.
constexpr auto kPatience = std::chrono::seconds(10);

Clock::time_point FakeClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

// Returns at once. The list keeps the time asked for even when a step is set: with a step of 1 s,
// Sleep(100 ms) records 100 ms but moves the clock by 1 s. A caller that polls up to a deadline
// can thus be brought there in a few calls.
void FakeClock::Sleep(duration d) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(d);
  now_ += step_.value_or(d);
}

std::vector<Clock::duration> FakeClock::sleeps() {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void FakeClock::set_step(duration step) {
  std::lock_guard lock(mutex_);
  step_ = step;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> pieces;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Checked after the blanks are skipped, so blanks at the end of the line add no empty piece.
    if (i == line.size()) return pieces;
    std::string piece;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      // Backslashes are counted before they are copied, because their meaning depends on whether a
      // quote follows the run.
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // Before a quote, each pair of backslashes stands for one, and an odd one left over makes
        // the quote literal. Three backslashes and a quote give one backslash and a quote
        // character; two and a quote give one backslash and switch quoting.
        piece.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          piece += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        piece.append(slashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) piece += line[i++];
      }
    }
    pieces.push_back(piece);
  }
}

// An open service: the handle of the manager's record.
class FakeServiceManager::ServiceHandle final : public platform::Service {
 public:
  // Takes no lock and does not count itself: Open and Create build the handle while they hold the
  // mutex and have already set the record's handle count.
  ServiceHandle(FakeServiceManager& manager, std::string name) : manager_(manager), name_(std::move(name)) {}
  // ReleaseHandle locks the mutex, so a handle must not be destroyed by code that holds it. The
  // manager has to outlive its handles.
  ~ServiceHandle() override { manager_.ReleaseHandle(name_); }

  // Only marks the record. The caller's own handle is still open at this point, so the removal
  // itself waits for RemoveIfDeletable, which runs when a handle closes or a dispatcher ends. A
  // second Delete before then is refused.
  common::Status Delete() override {
    std::lock_guard lock(manager_.mutex_);
    manager_.Event("delete " + name_);
    if (auto failed = manager_.Failure("delete"); !failed.ok()) return failed;
    // The record is there as long as this handle is open, because RemoveIfDeletable keeps a record
    // whose handle count is not zero.
    ServiceRecord& record = manager_.services_.at(name_);
    if (record.markedForDelete) return common::Status::Error(kServiceMarkedForDelete);
    record.markedForDelete = true;
    return {};
  }
  common::Status Start() override { return manager_.StartService(name_); }
  common::Result<ServiceStatus> Control(uint32_t control) override { return manager_.ControlService(name_, control); }
  common::Result<ServiceStatus> Query() override { return manager_.QueryService(name_); }

 private:
  FakeServiceManager& manager_;
  std::string name_;
};

// An open connection, counted in connections_ from Connect until its destructor. Service handles
// refer to the manager and not to the connection, so they stay usable after it is closed.
class FakeServiceManager::Connection final : public platform::ServiceManagerConnection {
 public:
  explicit Connection(FakeServiceManager& manager) : manager_(manager) {}
  ~Connection() override {
    std::lock_guard lock(manager_.mutex_);
    manager_.Event("close manager");
    --manager_.connections_;
  }

  // The access mask is ignored. A service marked for deletion can still be in the map while
  // someone holds a handle, yet it can't be opened again; refusing here lets the handle count run
  // down to zero.
  common::Result<std::unique_ptr<platform::Service>> Open(const std::string& name, uint32_t) override {
    std::lock_guard lock(manager_.mutex_);
    manager_.Event("open " + name);
    auto found = manager_.services_.find(name);
    if (found == manager_.services_.end()) return common::Status::Error(kServiceDoesNotExist);
    if (found->second.markedForDelete) return common::Status::Error(kServiceMarkedForDelete);
    ++found->second.handles;
    return std::unique_ptr<platform::Service>(std::make_unique<ServiceHandle>(manager_, name));
  }

  // A name stays taken until its record is removed. The refusal tells the two cases apart: a
  // service that is simply installed, or one that is marked and still waits for its last handle or
  // its stop.
  common::Result<std::unique_ptr<platform::Service>> Create(const platform::ServiceConfig& config) override {
    std::lock_guard lock(manager_.mutex_);
    manager_.Event("create " + config.name);
    if (auto failed = manager_.Failure("create"); !failed.ok()) return failed;
    auto found = manager_.services_.find(config.name);
    if (found != manager_.services_.end()) {
      return common::Status::Error(found->second.markedForDelete ? kServiceMarkedForDelete : kServiceExists);
    }
    ServiceRecord& record = manager_.services_[config.name];
    record.config = config;
    // Answers queries made before the first run; the first report from the service replaces the
    // whole status.
    record.status.serviceType = config.serviceType;
    record.status.currentState = platform::SERVICE_STOPPED;
    // Counts the handle returned below, which ReleaseHandle takes off again.
    record.handles = 1;
    return std::unique_ptr<platform::Service>(std::make_unique<ServiceHandle>(manager_, config.name));
  }

 private:
  FakeServiceManager& manager_;
};

// An open registry key, counted in openKeys_. The values are stored in keys_ under the path and
// not in this object, so they remain after the key is closed.
class FakeServiceManager::Key final : public platform::RegistryKey {
 public:
  Key(FakeServiceManager& manager, std::string path) : manager_(manager), path_(std::move(path)) {}
  ~Key() override {
    std::lock_guard lock(manager_.mutex_);
    manager_.Event("close key");
    --manager_.openKeys_;
  }
  common::Status SetDWordValue(const std::string& name, uint32_t value) override { return Set(name, value); }
  common::Status SetExpandStringValue(const std::string& name, const std::string& value) override {
    return Set(name, value);
  }

 private:
  // Both setters end here. The variant keeps whether a number or a string was written, so a test
  // can check the value's type as well. A planned failure returns before anything is stored.
  common::Status Set(const std::string& name, RegistryValue value) {
    std::lock_guard lock(manager_.mutex_);
    manager_.Event("set " + path_ + " " + name);
    if (auto failed = manager_.Failure("set value"); !failed.ok()) return failed;
    manager_.keys_[path_][name] = std::move(value);
    return {};
  }
  FakeServiceManager& manager_;
  std::string path_;
};

// The manager's link to a running service: takes its status reports.
class FakeServiceManager::Session final : public platform::ServiceSession {
 public:
  Session(FakeServiceManager& manager, std::string name) : manager_(manager), name_(std::move(name)) {}
  // Called by service code without the manager's mutex held, as the manager's SetStatus locks it.
  // Reporting always succeeds.
  common::Status SetStatus(const ServiceStatus& status) override {
    manager_.SetStatus(name_, status);
    return {};
  }

 private:
  FakeServiceManager& manager_;
  std::string name_;
};

// The service process's view of the manager: it is a service, and its
// dispatcher connects to the manager's record of the service.
class FakeServiceManager::ProcessView final : public platform::ServiceControlManager {
 public:
  ProcessView(FakeServiceManager& manager, std::string name) : manager_(manager), name_(std::move(name)) {}
  common::Result<bool> IsServiceProcess() override { return true; }
  // Covers the whole run of a service: it publishes the program, lets Main run to its end, and
  // then takes the program back out of the record. It runs on the thread that StartService
  // created.
  common::Status RunDispatcher(const std::string& name, platform::ServiceProgram& program) override {
    if (name != name_) return common::Status::Error("The service process could not connect to the service controller.");
    {
      // The lock ends with this block, before Main runs. Main reports through the session, and
      // each report locks the same mutex.
      std::lock_guard lock(manager_.mutex_);
      // StartService waits for this pointer, and ControlService refuses controls while it is null.
      manager_.services_.at(name_).program = &program;
      manager_.changed_.notify_all();
    }
    Session session(manager_, name_);
    const common::Status result = program.Main({name_}, session);
    // Like the real dispatcher, end only once no control is with the program.
    std::unique_lock lock(manager_.mutex_);
    // The reference holds during the wait although the mutex is released: other entries of a map
    // don't move this one, and a record whose program is set is not erased.
    ServiceRecord& record = manager_.services_.at(name_);
    // ControlService calls the program without the mutex. Returning while such a call is under way
    // would let the caller destroy the program beneath it.
    manager_.changed_.wait(lock, [&] { return record.controlsInFlight == 0; });
    record.program = nullptr;
    // This thread is ending: the manager joins it when it goes itself.
    manager_.retired_.push_back(std::move(record.process));
    // If the service was marked and its handles were closed while it ran, this is where the record
    // goes. The reference above must not be used after this call.
    manager_.RemoveIfDeletable(name_);
    manager_.changed_.notify_all();
    return result;
  }
  common::Result<std::unique_ptr<platform::ServiceManagerConnection>> Connect(uint32_t) override {
    return common::Status::Error("not used by the service process");
  }
  common::Result<platform::CreatedKey> CreateKey(const std::string&) override {
    return common::Status::Error("not used by the service process");
  }
  common::Status DeleteKey(const std::string&) override {
    return common::Status::Error("not used by the service process");
  }

 private:
  FakeServiceManager& manager_;
  std::string name_;
};

FakeServiceManager::FakeServiceManager(Clock& clock, EndpointStart endpoint)
    : clock_(clock), endpoint_(std::move(endpoint)) {}

// Stops what still runs and joins the service threads in three steps: collect the names under the
// lock, send the stops without it because ControlService locks for itself, then wait until the
// threads have put themselves into retired_.
FakeServiceManager::~FakeServiceManager() {
  std::vector<std::string> running;
  {
    std::lock_guard lock(mutex_);
    for (auto& [name, record] : services_) {
      // Only a service whose dispatcher has connected can take a stop. One that was only scripted
      // has neither a program nor a thread.
      if (record.program != nullptr) running.push_back(name);
    }
  }
  for (const std::string& name : running) (void)ControlService(name, platform::SERVICE_CONTROL_STOP);
  std::unique_lock lock(mutex_);
  // A record's thread counts as joinable until RunDispatcher moves it to retired_, so this waits
  // until each dispatcher has finished with its record.
  changed_.wait_for(lock, kPatience, [&] {
    for (auto& [name, record] : services_) {
      if (record.process.joinable()) return false;
    }
    return true;
  });
  std::vector<std::thread> retired = std::move(retired_);
  lock.unlock();
  for (std::thread& process : retired) process.join();
}

// The manager itself is the client's side, so a dispatcher can't connect here. The call adds no
// event and uses up no planned failure.
common::Status FakeServiceManager::RunDispatcher(const std::string&, platform::ServiceProgram&) {
  return common::Status::Error("The service process could not connect to the service controller.");
}

common::Result<std::unique_ptr<platform::ServiceManagerConnection>> FakeServiceManager::Connect(uint32_t access) {
  std::lock_guard lock(mutex_);
  std::ostringstream event;
  event << "connect 0x" << std::hex << access;
  Event(event.str());
  if (auto failed = Failure("connect"); !failed.ok()) return failed;
  ++connections_;
  return std::unique_ptr<platform::ServiceManagerConnection>(std::make_unique<Connection>(*this));
}

// Opens the key if the path exists and creates it if not; the result says which. Values already
// stored under the path are kept.
common::Result<platform::CreatedKey> FakeServiceManager::CreateKey(const std::string& path) {
  std::lock_guard lock(mutex_);
  Event("create key " + path);
  if (auto failed = Failure("create key"); !failed.ok()) return failed;
  // Must be read before the next line, which adds the path and would make each key look as if it
  // had existed.
  const bool existed = keys_.count(path) > 0;
  keys_[path];
  ++openKeys_;
  return platform::CreatedKey{std::make_unique<Key>(*this, path), existed};
}

common::Status FakeServiceManager::DeleteKey(const std::string& path) {
  std::lock_guard lock(mutex_);
  Event("delete key " + path);
  if (auto failed = Failure("delete key"); !failed.ok()) return failed;
  if (keys_.erase(path) == 0) return common::Status::Error(kFileNotFound);
  return {};
}

// Holds one failure per operation until a call uses it; setting another for the same operation
// first replaces the text. The name is not checked, so a misspelt one simply never matches.
void FakeServiceManager::FailNext(const std::string& operation, const std::string& text) {
  std::lock_guard lock(mutex_);
  failures_[operation] = text;
}

// The service must be installed, since at() throws for an unknown name, and states needs at least
// one entry because the replies read the front of the queue.
void FakeServiceManager::Script(const std::string& name, std::vector<uint32_t> states) {
  std::lock_guard lock(mutex_);
  ServiceRecord& record = services_.at(name);
  record.script = std::deque<uint32_t>(states.begin(), states.end());
  // This stays as it is while queries walk through the script, so state() goes on answering
  // running and StartService refuses. For the same reason a scripted service that is marked for
  // deletion keeps its record.
  record.status.currentState = platform::SERVICE_RUNNING;
}

std::vector<std::string> FakeServiceManager::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeServiceManager::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::optional<platform::ServiceConfig> FakeServiceManager::config(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = services_.find(name);
  if (found == services_.end()) return std::nullopt;
  return found->second.config;
}

uint32_t FakeServiceManager::state(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = services_.find(name);
  return found == services_.end() ? platform::SERVICE_STOPPED : found->second.status.currentState;
}

// Returns false when the time runs out. It compares the state at each wake-up, so a state that the
// service passes through quickly can be missed; reports() holds the full sequence.
bool FakeServiceManager::WaitForState(const std::string& name, uint32_t state) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] {
    // Looked up afresh each time, because the record can be removed or created while the wait has
    // released the mutex.
    auto found = services_.find(name);
    return found != services_.end() && found->second.status.currentState == state;
  });
}

std::vector<ServiceStatus> FakeServiceManager::reports(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = services_.find(name);
  return found == services_.end() ? std::vector<ServiceStatus>{} : found->second.reports;
}

bool FakeServiceManager::has_key(const std::string& path) {
  std::lock_guard lock(mutex_);
  return keys_.count(path) > 0;
}

std::map<std::string, RegistryValue> FakeServiceManager::key_values(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = keys_.find(path);
  return found == keys_.end() ? std::map<std::string, RegistryValue>{} : found->second;
}

// Puts a key in place as if it had been there before the test: no event is logged and no handle is
// counted.
void FakeServiceManager::add_key(const std::string& path) {
  std::lock_guard lock(mutex_);
  keys_[path];
}

// Adds connections, registry keys and service handles. Zero means that the code under test has
// closed all it opened.
size_t FakeServiceManager::open_handles() {
  std::lock_guard lock(mutex_);
  size_t handles = connections_ + openKeys_;
  for (const auto& [name, record] : services_) handles += record.handles;
  return handles;
}

// A planned failure is erased as it is returned, so the same operation works again on the next
// call. An OK status means that nothing was planned.
common::Status FakeServiceManager::Failure(const std::string& operation) {
  auto found = failures_.find(operation);
  if (found == failures_.end()) return {};
  std::string text = std::move(found->second);
  failures_.erase(found);
  return common::Status::Error(text);
}

void FakeServiceManager::Event(std::string event) { events_.push_back(std::move(event)); }

// Runs from the handle's destructor and therefore takes the lock itself, while RemoveIfDeletable
// expects its caller to hold it.
void FakeServiceManager::ReleaseHandle(const std::string& name) {
  std::lock_guard lock(mutex_);
  Event("close service");
  --services_.at(name).handles;
  RemoveIfDeletable(name);
}

// A service marked for deletion goes once it has stopped and its last
// handle is closed.
void FakeServiceManager::RemoveIfDeletable(const std::string& name) {
  auto found = services_.find(name);
  if (found == services_.end()) return;
  ServiceRecord& record = found->second;
  // A stopped state alone is not enough. The service reports stopped before its dispatcher has
  // left, and a handle may close in between; the program pointer keeps the record for that
  // dispatcher, which tries the removal again at its end.
  if (record.markedForDelete && record.handles == 0 && record.program == nullptr &&
      record.status.currentState == platform::SERVICE_STOPPED) {
    services_.erase(found);
  }
}

// Refuses a service that is marked or not stopped, then starts its thread and waits for the
// dispatcher. The waits release the mutex, which the new thread needs to publish its program.
common::Status FakeServiceManager::StartService(const std::string& name) {
  std::unique_lock lock(mutex_);
  Event("start " + name);
  if (auto failed = Failure("start"); !failed.ok()) return failed;
  ServiceRecord& record = services_.at(name);
  if (record.markedForDelete) return common::Status::Error(kServiceMarkedForDelete);
  if (record.status.currentState != platform::SERVICE_STOPPED) return common::Status::Error(kServiceAlreadyRunning);
  // The previous run has reported stopped; let it leave.
  changed_.wait_for(lock, kPatience, [&] { return !services_.at(name).process.joinable(); });
  // Starts the list over, so that reports() covers the latest run only.
  record.reports.clear();
  // Set before the thread exists. Until the service reports something else, a second start is
  // refused as already running and controls are refused too.
  record.status.currentState = platform::SERVICE_START_PENDING;
  // Assigning to a std::thread that is still joinable ends the process, which is why the previous
  // run has to leave first. The new thread gets its own copies of the name and the arguments.
  record.process =
      std::thread(&FakeServiceManager::RunServiceProcess, this, name, SplitCommandLine(record.config.binaryPathName));
  // Like StartService, return once the service's dispatcher has connected.
  changed_.wait_for(lock, kPatience, [&] { return services_.at(name).program != nullptr; });
  return {};
}

// Plays the part of the service process's main function. The view and the handler live on this
// thread's stack, and so they last until IsService has returned.
void FakeServiceManager::RunServiceProcess(const std::string& name, std::vector<std::string> argv) {
  ProcessView view(*this, name);
  myservice handler({[argv] { return argv; }, endpoint_, &clock_});
  (void)IsService(view, handler, name);
}

// Sends one control and answers with the status that follows from it. The mutex is released only
// for the call into the program; the checks before it and the wait after it hold it.
common::Result<ServiceStatus> FakeServiceManager::ControlService(const std::string& name, uint32_t control) {
  std::unique_lock lock(mutex_);
  Event("control " + name + " " + std::to_string(control));
  if (auto failed = Failure("control"); !failed.ok()) return failed;
  ServiceRecord& record = services_.at(name);
  // Each control gets the same reply, whatever its code, and the script does not move on; only
  // queries advance it.
  if (record.script) return ServiceStatus{platform::SERVICE_WIN32_OWN_PROCESS, record.script->front()};
  const uint32_t state = record.status.currentState;
  if (state == platform::SERVICE_STOPPED) return common::Status::Error(kServiceNotActive);
  // While a service is starting or stopping a control is refused and not queued, so a second stop
  // sent during the first one gets an error.
  if (state == platform::SERVICE_START_PENDING || state == platform::SERVICE_STOP_PENDING ||
      record.program == nullptr) {
    return common::Status::Error(kServiceCannotAcceptControl);
  }
  // Deliver as the dispatcher does, and answer once the handler has reported
  // on it (for a stop, once the service process has ended), as a responsive
  // service does.
  platform::ServiceProgram* program = record.program;
  // The wait below needs a report beyond this count. A running service that has reported twice
  // answers a pause with report three, and 3 > 2 ends the wait. After a stop, report three is stop
  // pending, so the wait goes on until the service is stopped and its program is gone.
  const size_t reportsBefore = record.reports.size();
  // Counted before the mutex is released, so that RunDispatcher sees the call coming and keeps the
  // program alive until it is over.
  ++record.controlsInFlight;
  // The handler may report while Control runs, and SetStatus needs this mutex for that.
  lock.unlock();
  program->Control({control, 0, 0});
  lock.lock();
  --services_.at(name).controlsInFlight;
  // Wakes a dispatcher that is waiting for the count to reach zero.
  changed_.notify_all();
  changed_.wait_for(lock, kPatience, [&] {
    const ServiceRecord& r = services_.at(name);
    if (r.reports.size() <= reportsBefore) return false;
    if (r.status.currentState == platform::SERVICE_STOPPED) return r.program == nullptr;
    return r.status.currentState != platform::SERVICE_STOP_PENDING;
  });
  // Also reached when the wait times out; the answer is then the latest status reported.
  return services_.at(name).status;
}

common::Result<ServiceStatus> FakeServiceManager::QueryService(const std::string& name) {
  std::lock_guard lock(mutex_);
  Event("query " + name);
  if (auto failed = Failure("query"); !failed.ok()) return failed;
  ServiceRecord& record = services_.at(name);
  if (record.script) {
    // Drops the front entry before answering, as that one belongs to the control reply. With the
    // states stop pending, stop pending, stopped, a control answers the first, query one the
    // second and query two stopped. The last entry is never dropped, so later queries repeat it.
    if (record.script->size() > 1) record.script->pop_front();
    return ServiceStatus{platform::SERVICE_WIN32_OWN_PROCESS, record.script->front()};
  }
  return record.status;
}

// Replaces the whole status, keeps the report in the history and wakes the waiters. A stopped
// report does not remove a marked service here; that is left to the dispatcher's end or the
// closing of a handle.
void FakeServiceManager::SetStatus(const std::string& name, const ServiceStatus& status) {
  std::lock_guard lock(mutex_);
  ServiceRecord& record = services_.at(name);
  record.status = status;
  record.reports.push_back(status);
  changed_.notify_all();
}

}  // namespace service::testing
