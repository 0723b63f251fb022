/*
 * Stands in for the event log: constructing a RecordingLog installs it in the logger, and each
 * opened writer adds its messages to one shared, locked list.
 */
#pragma once
// Captures what the logger sends to the event log, as "info: <message>" and
// "error: <message>" lines, for as long as it lives.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/svlogger.h"
#include "platform/event_log.h"

namespace service::testing {

class RecordingLog final : public platform::EventLog {
 public:
  RecordingLog() { logging::UseEventLog(this); }
  // Detaches the logger, which would otherwise keep a pointer to a destroyed object.
  ~RecordingLog() override { logging::UseEventLog(nullptr); }

  // The source name is ignored. The writer holds a reference to this log, so it must not outlive
  // it.
  common::Result<std::unique_ptr<platform::EventLogWriter>> Open(const std::string&) override {
    return std::unique_ptr<platform::EventLogWriter>(std::make_unique<Writer>(*this));
  }

  // Returns a copy, so the caller can inspect it while other threads go on logging.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  class Writer final : public platform::EventLogWriter {
   public:
    explicit Writer(RecordingLog& log) : log_(log) {}
    common::Status Info(uint32_t, const std::string& m) override { return log_.Add("info: " + m); }
    common::Status Warning(uint32_t, const std::string& m) override { return log_.Add("warning: " + m); }
    common::Status Error(uint32_t, const std::string& m) override { return log_.Add("error: " + m); }
    common::Status Close() override { return {}; }

   private:
    RecordingLog& log_;
  };

  common::Status Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    return {};
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace service::testing
