/*
 * Implements the clock with the standard steady clock and a sleep of the calling thread.
 */
#include "service/clock.h"

#include <thread>

namespace service {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& SystemClock() {
  // Built on the first call, and shared by all callers.
  static SteadyClock clock;
  return clock;
}

}  // namespace service
