#pragma once
// Log text made safe for label values.

#include <string>
#include <string_view>

namespace sentrova {

// `text` with each maximal ill-formed UTF-8 subsequence replaced by one
// U+FFFD (the Unicode Standard's substitution of maximal subparts). Valid
// text comes back unchanged.
std::string RepairUtf8(std::string_view text);

}  // namespace sentrova
