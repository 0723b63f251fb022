// The Windows event log: one registered event source per writer.

#include <windows.h>

#include "platform/event_log.h"
#include "platform/win32/text_win32.h"

namespace platform {
namespace {

// Owns the handle of one registered source. Close sets source_ to null, and that is how a later
// Report or a second Close knows the handle is gone. The three severities differ only in the type
// they pass to Report.
class EventSourceWriter final : public EventLogWriter {
 public:
  explicit EventSourceWriter(HANDLE source) : source_(source) {}
  ~EventSourceWriter() override { (void)Close(); }
  EventSourceWriter(const EventSourceWriter&) = delete;
  EventSourceWriter& operator=(const EventSourceWriter&) = delete;

  common::Status Info(uint32_t eventId, const std::string& message) override {
    return Report(EVENTLOG_INFORMATION_TYPE, eventId, message);
  }
  common::Status Warning(uint32_t eventId, const std::string& message) override {
    return Report(EVENTLOG_WARNING_TYPE, eventId, message);
  }
  common::Status Error(uint32_t eventId, const std::string& message) override {
    return Report(EVENTLOG_ERROR_TYPE, eventId, message);
  }

  // The destructor calls this too, so an explicit Close is optional; it serves a caller that wants
  // the error. source_ is cleared even when deregistering fails, so the handle is never released
  // twice.
  common::Status Close() override {
    if (source_ == nullptr) return {};
    const BOOL closed = DeregisterEventSource(source_);
    source_ = nullptr;
    if (!closed) return win32::SystemError(GetLastError());
    return {};
  }

 private:
  // One event of category 0 with the message as its only insertion string.
  common::Status Report(WORD type, uint32_t eventId, const std::string& message) {
    if (source_ == nullptr) return common::Status::Error("event log writer is closed");
    const std::wstring text = win32::Utf16(message);
    // The array holds a pointer into text, which must therefore outlive the ReportEventW call.
    LPCWSTR strings[] = {text.c_str()};
    if (!ReportEventW(source_, type, 0, eventId, nullptr, 1, 0, strings, nullptr)) {
      return win32::SystemError(GetLastError());
    }
    return {};
  }

  HANDLE source_;
};

class WindowsEventLog final : public EventLog {
 public:
  common::Result<std::unique_ptr<EventLogWriter>> Open(const std::string& source) override {
    // The null server name means the local machine. The temporary wide string lives until the call
    // has returned.
    HANDLE handle = RegisterEventSourceW(nullptr, win32::Utf16(source).c_str());
    if (handle == nullptr) return win32::SystemError(GetLastError());
    return std::unique_ptr<EventLogWriter>(std::make_unique<EventSourceWriter>(handle));
  }
};

}  // namespace

EventLog& SystemEventLog() {
  static WindowsEventLog log;
  return log;
}

}  // namespace platform
