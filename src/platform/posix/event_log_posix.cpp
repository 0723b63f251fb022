// Event log on POSIX systems: syslog, with the source as its identity.

#include <syslog.h>

#include <mutex>

#include "platform/event_log.h"

namespace platform {
namespace {

// syslog keeps one process-wide identity, so writers take turns: a writer
// holds the lock from openlog() to closelog().
std::mutex syslogMutex;

class SyslogWriter final : public EventLogWriter {
 public:
  explicit SyslogWriter(std::string source) : lock_(syslogMutex), source_(std::move(source)) {
    openlog(source_.c_str(), LOG_PID, LOG_USER);
  }
  ~SyslogWriter() override { (void)Close(); }

  common::Status Info(uint32_t, const std::string& message) override { return Write(LOG_INFO, message); }
  common::Status Warning(uint32_t, const std::string& message) override { return Write(LOG_WARNING, message); }
  common::Status Error(uint32_t, const std::string& message) override { return Write(LOG_ERR, message); }

  common::Status Close() override {
    if (lock_.owns_lock()) {
      closelog();
      lock_.unlock();
    }
    return {};
  }

 private:
  common::Status Write(int priority, const std::string& message) {
    if (!lock_.owns_lock()) return common::Status::Error("event log writer is closed");
    syslog(priority, "%s", message.c_str());
    return {};
  }

  std::unique_lock<std::mutex> lock_;
  std::string source_;  // openlog() keeps a pointer to it
};

class Syslog final : public EventLog {
 public:
  common::Result<std::unique_ptr<EventLogWriter>> Open(const std::string& source) override {
    return std::unique_ptr<EventLogWriter>(std::make_unique<SyslogWriter>(source));
  }
};

}  // namespace

EventLog& SystemEventLog() {
  static Syslog log;
  return log;
}

}  // namespace platform
