/*
 * Scans the text once, copying well-formed runs in one piece and writing a replacement character
 * between them for each ill-formed part.
 */
#include "sentrova/utf8_repair.h"

#include <cstdint>

#include "metrics/utf8.h"

namespace sentrova {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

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
    const metrics::Utf8Sequence sequence = metrics::DecodeUtf8(text.substr(i));
    if (sequence.length > 0) {
      i += sequence.length;
      continue;
    }
    // For "a", a stray 0xFF and "b", this writes "a" and the replacement; "b" is copied after the
    // loop.
    repaired.append(text.substr(validFrom, i - validFrom)).append(kReplacement);
    i += sequence.subpart;
    validFrom = i;
  }
  repaired.append(text.substr(validFrom));
  return repaired;
}

}  // namespace sentrova
