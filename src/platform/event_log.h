#pragma once
// The system's event log: on Windows the Application event log, elsewhere
// syslog. The logger opens a writer for every message and closes it again.

#include <cstdint>
#include <memory>
#include <string>

#include "common/status.h"

namespace platform {

// One open event source. Each call to the logger owns its own writer.
class EventLogWriter {
 public:
  virtual ~EventLogWriter() = default;
  virtual common::Status Info(uint32_t eventId, const std::string& message) = 0;
  virtual common::Status Warning(uint32_t eventId, const std::string& message) = 0;
  virtual common::Status Error(uint32_t eventId, const std::string& message) = 0;
  virtual common::Status Close() = 0;
};

// Opens event sources by name.
class EventLog {
 public:
  virtual ~EventLog() = default;
  virtual common::Result<std::unique_ptr<EventLogWriter>> Open(const std::string& source) = 0;
};

// The event log of this operating system.
EventLog& SystemEventLog();

}  // namespace platform
