#pragma once
// The time source of the service code, so that waits can be tested without
// waiting.

#include <chrono>

namespace service {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point Now() = 0;
  virtual void Sleep(duration d) = 0;
};

// The monotonic clock of the system.
Clock& SystemClock();

}  // namespace service
