#include "sentrova/utf8_repair.h"

#include <cstdint>

namespace sentrova {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed sequence at the start of `text`, or 0 if
// none starts there; `prefix` is then the length of its maximal subpart
// (the longest start of a well-formed sequence, at least one byte).
size_t WellFormedLength(std::string_view text, size_t& prefix) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  prefix = 1;
  if (lead < 0x80) return 1;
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
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return 0;
    const uint8_t b = byte(i);
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    prefix = i + 1;
  }
  return length;
}

}  // namespace

std::string RepairUtf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  size_t validFrom = 0;  // start of the well-formed run not yet copied
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t prefix;
    const size_t length = WellFormedLength(text.substr(i), prefix);
    if (length > 0) {
      i += length;
      continue;
    }
    repaired.append(text.substr(validFrom, i - validFrom)).append(kReplacement);
    i += prefix;
    validFrom = i;
  }
  repaired.append(text.substr(validFrom));
  return repaired;
}

}  // namespace sentrova
