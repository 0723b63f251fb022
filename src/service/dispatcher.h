#pragma once
// The service run between the platform's dispatcher and the handler: runs
// Execute on a thread of its own, hands it each control request and passes
// on each status report it makes, one at a time, and reports the service
// stopped once Execute returns.

#include <mutex>

#include "platform/service_manager.h"
#include "service/hand_over.h"
#include "service/myservice.h"

namespace service {

class Dispatcher final : public platform::ServiceProgram {
 public:
  explicit Dispatcher(myservice& handler) : handler_(handler) {}

  common::Status Main(const std::vector<std::string>& args, platform::ServiceSession& session) override;
  // Waits until Execute has taken the request, or has returned.
  void Control(const platform::ControlRequest& request) override;

 private:
  common::Status Report(platform::ServiceSession& session, platform::ServiceStatus status);

  myservice& handler_;
  HandOver<ChangeRequest> requests_;
  HandOver<platform::ServiceStatus> reports_;
  std::mutex lastMutex_;
  platform::ServiceStatus last_;  // the status last passed to the manager
};

}  // namespace service
