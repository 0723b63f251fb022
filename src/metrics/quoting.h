#pragma once
// Quoting of names and texts inside error messages.

#include <string>
#include <string_view>
#include <vector>

namespace metrics {

// `text` in double quotes, as error messages show names and values: a
// backslash or double quote gets a backslash, \a \b \f \n \r \t \v are
// written as such, other control characters and bytes that are not valid
// UTF-8 as \xNN; printable UTF-8 stays as it is.
std::string Quote(std::string_view text);

// A list of texts as error messages show it: []string{"a", "b"}.
std::string QuoteList(const std::vector<std::string>& texts);

}  // namespace metrics
