/*
 * Breaks a time_t into local calendar fields through the runtime's localtime_s.
 */
#include "platform/local_time.h"

namespace platform {

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace platform
