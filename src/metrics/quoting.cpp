/*
 * Makes arbitrary bytes readable in error messages. Quoting walks the text once, copying whole
 * UTF-8 sequences and escaping what is malformed or would not show; lists are built from texts
 * quoted in this way, so a comma or quote inside an item cannot be mistaken for a separator.
 */
#include "metrics/quoting.h"

#include <cstdint>
#include <cstdio>

#include "metrics/utf8.h"

namespace metrics {
namespace {

void AppendHexEscape(std::string& out, uint8_t byte) {
  // Backslash, x, two digits and the terminator; a byte never needs more than two hex digits.
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
  out += buffer;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  // No step in the loop header, because each branch advances by what it consumed: one byte or a
  // whole sequence.
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) {
      const size_t length = DecodeUtf8(text.substr(i)).length;
      // Only the offending byte is escaped, and decoding resumes at the next one, so valid text
      // after a stray 0xFF is kept.
      if (length == 0) {
        AppendHexEscape(out, byte);
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          AppendHexEscape(out, byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string QuoteList(const std::vector<std::string>& texts) {
  std::string out = "[]string{";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += Quote(texts[i]);
  }
  out += '}';
  return out;
}

}  // namespace metrics
