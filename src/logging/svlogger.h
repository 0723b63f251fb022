#pragma once
// The one logging function of the exporter, and its shorthands.

#include <ctime>
#include <string>
#include <string_view>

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

// Formats the standard-output line for `level` and `message` at time `now`.
std::string FormatLogLine(std::time_t now, std::string_view level, std::string_view message);

// Sends the event-log side of SVlogger to `log`, or back to the system's
// event log when `log` is null. For tests.
void UseEventLog(platform::EventLog* log);

}  // namespace logging
