/*
 * Checks UTF-8 by byte ranges: the lead byte fixes the length and the range of the second byte.
 * IsValidUtf8 steps from sequence to sequence and stops at the first ill-formed one.
 */
#include "metrics/utf8.h"

#include <cstdint>

namespace metrics {

Utf8Sequence DecodeUtf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {1, 1};
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards start no sequence.
    return {0, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {0, i};
    const uint8_t b = byte(i);
    // The offending byte is left out, as it may start a sequence itself: E2 41 gives {0, 1}.
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return {0, i};
  }
  return {length, length};
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // ASCII skips the decoder call.
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = DecodeUtf8(text.substr(i)).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace metrics
