#include "platform/posix/error_text_posix.h"

#include <cstring>

namespace platform::posix {
namespace {

// GNU's strerror_r returns its text, which need not be in the buffer; the
// POSIX one fills the buffer and returns 0. One of the two is used.
[[maybe_unused]] std::string TextOf(const char* text, const char*, int) { return text; }
[[maybe_unused]] std::string TextOf(int failed, const char* buffer, int error) {
  return failed == 0 ? buffer : "Unknown error " + std::to_string(error);
}

}  // namespace

std::string ErrorText(int error) {
  char buffer[256];
  return TextOf(strerror_r(error, buffer, sizeof buffer), buffer, error);
}

}  // namespace platform::posix
