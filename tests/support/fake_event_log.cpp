/*
 * Puts itself in place as the logger's event log when constructed and takes itself out when
 * destroyed. The writers it hands out turn each call into a record tagged with their number and
 * pass it to Add, so the calls of several writers end up in one list, in one order, under mutex_.
 */
#include "support/fake_event_log.h"

#include "logging/svlogger.h"

namespace testsupport {

class FakeEventLog::Writer final : public platform::EventLogWriter {
 public:
  // Keeps a reference, so a writer must not be used after its log is gone.
  Writer(FakeEventLog& log, int id) : log_(log), id_(id) {}
  common::Status Info(uint32_t eventId, const std::string& m) override { return log_.Add({"info", m, id_, eventId}); }
  common::Status Warning(uint32_t eventId, const std::string& m) override {
    return log_.Add({"warning", m, id_, eventId});
  }
  common::Status Error(uint32_t eventId, const std::string& m) override { return log_.Add({"error", m, id_, eventId}); }
  common::Status Close() override { return log_.Add({"close", "", id_, 0}); }

 private:
  FakeEventLog& log_;
  int id_;
};

FakeEventLog::FakeEventLog() { logging::UseEventLog(this); }
FakeEventLog::~FakeEventLog() { logging::UseEventLog(nullptr); }

common::Result<std::unique_ptr<platform::EventLogWriter>> FakeEventLog::Open(const std::string& source) {
  std::lock_guard lock(mutex_);
  // A refused open is not recorded and uses up no writer number.
  if (failOpen) return common::Status::Error("access denied");
  const int id = ++writers_;
  // Appended directly, since Add would lock mutex_ a second time in this thread.
  calls_.push_back({"open", source, id, 0});
  return std::unique_ptr<platform::EventLogWriter>(std::make_unique<Writer>(*this, id));
}

std::vector<FakeEventLog::Call> FakeEventLog::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeEventLog::lines() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (const Call& call : calls_) {
    if (call.what == "info" || call.what == "warning" || call.what == "error")
      lines.push_back(call.what + ": " + call.text);
  }
  return lines;
}

common::Status FakeEventLog::Add(Call call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  return {};
}

}  // namespace testsupport
