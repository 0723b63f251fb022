#pragma once
// UTF-8 validity, as the registry checks it for label values.

#include <string_view>

namespace metrics {

// Returns true iff `text` is well-formed UTF-8: no stray continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace metrics
