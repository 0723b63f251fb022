/*
 * Cuts a request target into a decoded path and a raw query. The scheme and host of an absolute
 * target are dropped first, then the query is split off, and decoding comes last, so an encoded
 * "%3F" ends up in the path as a literal question mark.
 */
#include "http/request_target.h"

#include <cctype>

namespace http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it is; "%2F" gives 2 *
    // 16 + 15 = 47, a slash.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

// Whether `target` begins with a URI scheme and "://".
bool IsAbsoluteForm(std::string_view target, size_t& authorityStart) {
  const size_t scheme = target.find("://");
  if (scheme == std::string_view::npos || scheme == 0 || !std::isalpha(static_cast<unsigned char>(target[0]))) {
    return false;
  }
  for (size_t i = 0; i < scheme; ++i) {
    const unsigned char c = target[i];
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  authorityStart = scheme + 3;
  return true;
}

}  // namespace

RequestTarget ParseRequestTarget(std::string_view target) {
  std::string_view path = target;
  size_t authority = 0;
  const bool absolute = IsAbsoluteForm(target, authority);
  if (absolute) {
    const size_t end = target.find_first_of("/?", authority);
    path = end == std::string_view::npos ? std::string_view() : target.substr(end);
  }
  RequestTarget parsed;
  if (const size_t mark = path.find('?'); mark != std::string_view::npos) {
    parsed.rawQuery = std::string(path.substr(mark + 1));
    path = path.substr(0, mark);
  }
  parsed.path = path.empty() && absolute ? "/" : PercentDecode(path);
  return parsed;
}

}  // namespace http
