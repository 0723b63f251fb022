#pragma once
// The one logging function of the exporter, and its shorthands.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "platform/event_log.h"

namespace logging {

// The event source under which events are written.
inline constexpr const char* kEventSource = "sentrova_exporter";

// Writes "<local time> - [<level>] - <message>\n" to standard output in one
// write. For the levels "info" and "error" it also writes an event (id 1) to
// the event log, opening and closing the source within the call; "console"
// goes to standard output only, any other level opens and closes the source
// and writes nothing. Returns the failure to open the event source, if any.
common::Status SVlogger(std::string_view message, std::string_view level);

// SVlogger at the level "error", "info" or "console", for callers to whom a
// failure to open the event source changes nothing: the line has gone to
// standard output all the same.
void LogError(std::string_view message);
void LogInfo(std::string_view message);
void LogConsole(std::string_view message);

// Writes `text` to standard output as it is, with no time or level, in one
// write.
void WriteOutput(std::string_view text);

// What SVlogger and WriteOutput were asked to write on one thread while a
// HoldMessages held them back, in order. Work done on a pool thread in
// several parts hands its messages to the thread that puts the parts
// together, which writes them in the order of the parts.
class HeldMessages {
 public:
  // Writes each as it would have been written when it was held back.
  void Write() const;

  bool operator==(const HeldMessages&) const = default;

 private:
  friend common::Status SVlogger(std::string_view message, std::string_view level);
  friend void WriteOutput(std::string_view text);
  struct Message {
    std::string text;
    std::string level;  // empty for WriteOutput

    bool operator==(const Message&) const = default;
  };
  std::vector<Message> messages_;
};

// While it lives, SVlogger and WriteOutput on this thread add to `held`
// instead of writing.
class HoldMessages {
 public:
  explicit HoldMessages(HeldMessages& held);
  ~HoldMessages();
  HoldMessages(const HoldMessages&) = delete;
  HoldMessages& operator=(const HoldMessages&) = delete;

 private:
  HeldMessages* previous_;
};

// Formats the standard-output line for `level` and `message` at time `now`.
std::string FormatLogLine(std::time_t now, std::string_view level, std::string_view message);

// Sends the event-log side of SVlogger to `log`, or back to the system's
// event log when `log` is null. For tests.
void UseEventLog(platform::EventLog* log);

}  // namespace logging
