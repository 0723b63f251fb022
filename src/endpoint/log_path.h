#pragma once
// The log directory path as the scrape pass uses it: the pass joins it and
// a file name by plain concatenation, so it has to end with a separator.

#include <string>
#include <string_view>

namespace endpoint {

// The first rule that applies decides:
//   ends with '\' or '/'        unchanged
//   contains '\'                '\' appended
//   contains '/'                '/' appended
//   empty                       the current directory: "." and `separator`
//   anything else               `separator` appended
// So "C:\a/b" becomes "C:\a/b\": the backslash test comes first.
std::string PrepareLogPath(std::string_view logpath, char separator);

}  // namespace endpoint
