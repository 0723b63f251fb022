/*
 * Main runs the handler on a second thread and forwards its status reports, while Control feeds
 * requests to it from the manager's side. Both directions are blocking hand-overs, so the order in
 * which they are closed decides whether the threads can end.
 */
#include "service/dispatcher.h"

#include <thread>

namespace service {

common::Status Dispatcher::Report(platform::ServiceSession& session, platform::ServiceStatus status) {
  status.serviceType = platform::SERVICE_WIN32_OWN_PROCESS;
  {
    std::lock_guard lock(lastMutex_);
    last_ = status;
  }
  return session.SetStatus(status);
}

common::Status Dispatcher::Main(const std::vector<std::string>& args, platform::ServiceSession& session) {
  ExecuteResult result;
  std::thread execute([&] {
    result = handler_.Execute(args, requests_, reports_);
    // Ends the Take loop in Main, which would otherwise wait forever for another report.
    reports_.Close();
  });
  common::Status failure;
  while (std::optional<platform::ServiceStatus> status = reports_.Take()) {
    // A report the manager refused still counts as taken, so that the
    // handler goes on and can end.
    if (common::Status s = Report(session, *status); !s.ok() && failure.ok()) failure = s;
  }
  // Releases a Control call still waiting in Put, as nobody takes requests any more.
  requests_.Close();
  execute.join();

  platform::ServiceStatus stopped;
  stopped.currentState = platform::SERVICE_STOPPED;
  if (result.ssec) {
    stopped.win32ExitCode = platform::ERROR_SERVICE_SPECIFIC_ERROR;
    stopped.serviceSpecificExitCode = result.exitCode;
  } else {
    stopped.win32ExitCode = result.exitCode;
  }
  if (common::Status s = Report(session, stopped); !s.ok() && failure.ok()) failure = s;
  return failure;
}

void Dispatcher::Control(const platform::ControlRequest& request) {
  ChangeRequest change;
  change.cmd = request.control;
  change.eventType = request.eventType;
  change.eventData = request.eventData;
  {
    // The lock is dropped before Put. Held across it, it would block Report, and with it the
    // handler that has to take the request.
    std::lock_guard lock(lastMutex_);
    change.currentStatus = last_;
  }
  requests_.Put(change);
}

}  // namespace service
