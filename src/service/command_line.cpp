/*
 * Quotes arguments one by one and joins them, tracking runs of backslashes because these matter
 * only directly before a double quote.
 */
#include "service/command_line.h"

namespace service {

std::string QuoteArgument(const std::string& piece) {
  if (piece.empty()) return "\"\"";
  const bool needsBackslash = piece.find_first_of("\"\\") != std::string::npos;
  const bool hasSpace = piece.find_first_of(" \t") != std::string::npos;
  if (!needsBackslash && !hasSpace) return piece;

  std::string quoted;
  quoted.reserve(piece.size() + 8);
  if (hasSpace) quoted += '"';
  size_t slashes = 0;  // backslashes directly before the current character
  for (const char c : piece) {
    if (c == '\\') {
      ++slashes;
    } else {
      // One backslash before a quote becomes three: the original, its double and the one escaping
      // the quote.
      if (c == '"') quoted.append(slashes + 1, '\\');
      slashes = 0;
    }
    quoted += c;
  }
  if (hasSpace) {
    // Without doubling, a final backslash would escape the closing quote.
    quoted.append(slashes, '\\');
    quoted += '"';
  }
  return quoted;
}

std::string JoinCommandLine(const std::vector<std::string>& pieces) {
  std::string line;
  for (const std::string& piece : pieces) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(piece);
  }
  return line;
}

}  // namespace service
