/*
 * Turns a message into a stamped line on standard output and, depending on its level, an event in
 * the event log. A thread-local pointer is looked at first: while it is set, SVlogger and
 * WriteOutput append to the list it points to and write nothing. HeldMessages::Write later sends
 * that list through the same two functions, so a holder in force on the writing thread collects
 * the messages again.
 */
#include "logging/svlogger.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/console.h"
#include "platform/local_time.h"

namespace logging {
namespace {

std::atomic<platform::EventLog*> eventLogOverride{nullptr};
thread_local HeldMessages* heldMessages = nullptr;

platform::EventLog& CurrentEventLog() {
  platform::EventLog* log = eventLogOverride.load();
  return log ? *log : platform::SystemEventLog();
}

void WriteStandardOutput(std::string_view text) {
  // A Windows console takes the text as such; anything else takes its
  // UTF-8 bytes, one fwrite per call, which keeps lines of concurrent
  // callers whole.
  if (!platform::WriteToConsole(text)) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

std::string FormatLogLine(std::time_t now, std::string_view level, std::string_view message) {
  const std::tm local = platform::LocalTime(now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y.%m.%d %H:%M:%S", &local);
  std::string line;
  // The fixed pieces take 4 + 4 + 1 = 9 characters, so the 10 covers them.
  line.reserve(std::string_view(stamp).size() + level.size() + message.size() + 10);
  line.append(stamp).append(" - [").append(level).append("] - ").append(message).append("\n");
  return line;
}

// The exchange keeps the pointer that was in force, and the destructor puts it back, so holders
// nest. They must end in reverse order on the thread that made them, and `held` must outlive its
// holder.
HoldMessages::HoldMessages(HeldMessages& held) : previous_(std::exchange(heldMessages, &held)) {}

HoldMessages::~HoldMessages() { heldMessages = previous_; }

void HeldMessages::Write() const {
  for (const Message& message : messages_) {
    if (message.level.empty()) {
      WriteOutput(message.text);
    } else {
      (void)SVlogger(message.text, message.level);
    }
  }
}

void WriteOutput(std::string_view text) {
  if (HeldMessages* held = heldMessages) {
    held->messages_.push_back({std::string(text), ""});
    return;
  }
  WriteStandardOutput(text);
}

common::Status SVlogger(std::string_view message, std::string_view level) {
  if (HeldMessages* held = heldMessages) {
    held->messages_.push_back({std::string(message), std::string(level)});
    return {};
  }
  WriteStandardOutput(FormatLogLine(std::time(nullptr), level, message));

  if (level == "console") return {};

  // The line is already out, so a failure here costs only the event.
  auto opened = CurrentEventLog().Open(kEventSource);
  if (!opened.ok()) return opened.status();
  // The writer is local to this call, so concurrent calls never share one.
  std::unique_ptr<platform::EventLogWriter> writer = std::move(opened).value();
  const std::string text(message);
  if (level == "info") {
    (void)writer->Info(1, text);
  } else if (level == "error") {
    (void)writer->Error(1, text);
  }
  (void)writer->Close();
  return {};
}

void UseEventLog(platform::EventLog* log) { eventLogOverride.store(log); }

void LogError(std::string_view message) { (void)SVlogger(message, "error"); }

void LogInfo(std::string_view message) { (void)SVlogger(message, "info"); }

void LogConsole(std::string_view message) { (void)SVlogger(message, "console"); }

}  // namespace logging
