#pragma once
// An event log that records what the logger does with it, in order, and
// stands in for the system's event log for as long as it lives.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/event_log.h"

namespace testsupport {

class FakeEventLog final : public platform::EventLog {
 public:
  // One call of the logger.
  struct Call {
    std::string what;  // "open", "info", "warning", "error", "close"
    std::string text;  // the source for "open", the message for writes
    int writer = 0;    // which writer the call went to, from 1 on
    uint32_t eventId = 0;
    bool operator==(const Call&) const = default;
  };

  // The logger writes here from now on.
  FakeEventLog();
  // And to no event log once this is gone.
  ~FakeEventLog() override;
  FakeEventLog(const FakeEventLog&) = delete;
  FakeEventLog& operator=(const FakeEventLog&) = delete;

  common::Result<std::unique_ptr<platform::EventLogWriter>> Open(const std::string& source) override;

  std::vector<Call> calls();
  // The events written, as "info: <message>", "warning: <message>" and
  // "error: <message>".
  std::vector<std::string> lines();

  // When set, Open fails as it does without the right to write events.
  bool failOpen = false;

 private:
  class Writer;
  common::Status Add(Call call);

  std::mutex mutex_;
  std::vector<Call> calls_;
  int writers_ = 0;
};

}  // namespace testsupport
