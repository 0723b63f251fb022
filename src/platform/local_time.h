#pragma once

#include <ctime>

namespace platform {

// The broken-down local time of `t`.
std::tm LocalTime(std::time_t t);

}  // namespace platform
