#pragma once
// The one UTF-8 decoder: the registry's validity check of label values, the
// quoting of names in messages and the repair of log text all read UTF-8
// through it, so that they agree exactly on what is well-formed.

#include <cstddef>
#include <string_view>

namespace metrics {

// What starts a text: a well-formed UTF-8 sequence of `length` bytes (1 for
// an ASCII byte), or, when `length` is 0, an ill-formed one whose maximal
// subpart (the longest start of a well-formed sequence, at least one byte;
// the Unicode Standard's unit of substitution) is `subpart` bytes long.
struct Utf8Sequence {
  size_t length = 0;
  size_t subpart = 0;
};

// The sequence at the start of `text`, which is not empty. Well-formed
// means no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
Utf8Sequence DecodeUtf8(std::string_view text);

// Returns true iff `text` is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

}  // namespace metrics
