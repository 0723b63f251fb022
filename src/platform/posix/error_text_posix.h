#pragma once
// What the POSIX layers share: the system's texts for errno values.

#include <string>

namespace platform::posix {

// strerror's text for `error`, made safely on any thread: scrapes and the
// server meet errors on several at once.
std::string ErrorText(int error);

}  // namespace platform::posix
