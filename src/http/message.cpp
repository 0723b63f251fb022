/*
 * Finds a request header by scanning the list in order, ignoring case.
 */
#include "http/message.h"

#include <algorithm>
#include <cctype>

namespace http {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Unequal lengths never match; unsigned char keeps std::tolower defined for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) return value;
  }
  return "";
}

}  // namespace http
