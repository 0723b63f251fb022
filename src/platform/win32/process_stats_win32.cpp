// Process figures on Windows, from the process API.

#include <windows.h>

#include <psapi.h>

#include "platform/process_stats.h"
#include "platform/win32/text_win32.h"

namespace platform {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01 UTC.
constexpr double kUnixEpochInFileTime = 116444736000000000.0;
// Windows gives a process at most 2^24 handles.
constexpr double kHandleLimit = 16.0 * 1024 * 1024;

// Joins the two 32-bit halves into one count of 100-nanosecond ticks. As a double, a present-day
// date is rounded to 16 ticks, 1.6 microseconds, while short durations stay exact.
double Ticks(const FILETIME& t) {
  return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

common::Result<PROCESS_MEMORY_COUNTERS> MemoryCounters() {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) return win32::SystemError(GetLastError());
  return memory;
}

}  // namespace

// All or nothing: the first call that fails returns its error, and no partly filled figures get
// out.
common::Result<ProcessStats> ReadProcessStats() {
  // A pseudo handle, which needs no CloseHandle.
  HANDLE self = GetCurrentProcess();
  FILETIME creation, exit, kernel, user;
  if (!GetProcessTimes(self, &creation, &exit, &kernel, &user)) return win32::SystemError(GetLastError());
  const auto counters = MemoryCounters();
  if (!counters.ok()) return counters.status();
  const PROCESS_MEMORY_COUNTERS& memory = *counters;
  DWORD handles = 0;
  if (!GetProcessHandleCount(self, &handles)) return win32::SystemError(GetLastError());

  ProcessStats stats;
  // Kernel and user times are durations summed over all threads, so no epoch is subtracted:
  // 30000000 and 5000000 ticks give 3.5 seconds.
  stats.cpuSeconds = (Ticks(kernel) + Ticks(user)) / 1e7;
  stats.residentBytes = static_cast<double>(memory.WorkingSetSize);
  // The commit charge: the private memory committed for the process.
  stats.virtualBytes = static_cast<double>(memory.PagefileUsage);
  stats.openHandles = handles;
  stats.maxHandles = kHandleLimit;
  // The creation time is a date counted from 1601, so it is moved to the Unix epoch first:
  // 116444736010000000 gives 1.0.
  stats.startTimeSeconds = (Ticks(creation) - kUnixEpochInFileTime) / 1e7;
  return stats;
}

// Takes the same two counters as ReadProcessStats, without its time and handle queries.
common::Result<ProcessMemory> ReadProcessMemory() {
  const auto memory = MemoryCounters();
  if (!memory.ok()) return memory.status();
  return ProcessMemory{static_cast<double>(memory->WorkingSetSize), static_cast<double>(memory->PagefileUsage)};
}

}  // namespace platform
