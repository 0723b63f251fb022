// Without the Windows service control manager the process is never a
// service, and managing one fails.

#include "platform/service_manager.h"

namespace platform {
namespace {

common::Status Unavailable() {
  return common::Status::Error("the Windows service control manager is not available on this system");
}

class NoServiceControlManager final : public ServiceControlManager {
 public:
  common::Result<bool> IsServiceProcess() override { return false; }
  common::Status RunDispatcher(const std::string&, ServiceProgram&) override { return Unavailable(); }
  common::Result<std::unique_ptr<ServiceManagerConnection>> Connect(uint32_t) override { return Unavailable(); }
  common::Result<CreatedKey> CreateKey(const std::string&) override { return Unavailable(); }
  common::Status DeleteKey(const std::string&) override { return Unavailable(); }
};

}  // namespace

ServiceControlManager& SystemServiceControlManager() {
  static NoServiceControlManager manager;
  return manager;
}

}  // namespace platform
