/*
 * Finds a request header by name, ignoring case: the first match in stored order wins, and an
 * absent header reads the same as one with an empty value.
 */
#include "exposition/http_types.h"

#include <algorithm>
#include <cctype>

namespace exposition {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) return value;
  }
  return "";
}

}  // namespace exposition
