// Differential: any bytes, made into a log line as the reader makes one
// (valid UTF-8, no line feed), and its white-space-normalised copy, which
// the classifier searches for AI results: the hand-written scanner of the
// full AI pattern must find the match that RE2 finds with the pattern, and
// the short AI pattern asked for no groups must answer as when asked for
// all of them. The normalisation itself must split and join as the
// straightforward form below, kept here as its reference.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "same_match.h"
#include "sentrova/find_object.h"
#include "sentrova/line_patterns.h"
#include "sentrova/line_scanners.h"
#include "sentrova/utf8_repair.h"

namespace {

struct Patterns {
  re2::RE2 fullAi{re2::StringPiece(sentrova::patterns::kFullAi.data(), sentrova::patterns::kFullAi.size())};
  re2::RE2 shortAi{re2::StringPiece(sentrova::patterns::kShortAi.data(), sentrova::patterns::kShortAi.size())};
};

// The length of the Unicode white-space character at the start of `s`, or 0.
size_t ReferenceSpaceLength(std::string_view s) {
  const auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned char b0 = byte(0);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (b0 == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
  if (b0 == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
  if (b0 == 0xE2) {
    const unsigned char b1 = byte(1), b2 = byte(2);
    if (b1 == 0x80) return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
    return b1 == 0x81 && b2 == 0x9F ? 3 : 0;
  }
  if (b0 == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
  return 0;
}

// Split at every run of white space, joined again with single blanks.
std::string ReferenceNormalise(std::string_view line) {
  std::string joined;
  size_t i = 0;
  while (i < line.size()) {
    if (const size_t space = ReferenceSpaceLength(line.substr(i)); space > 0) {
      i += space;
      continue;
    }
    size_t end = i + 1;
    while (end < line.size() && ReferenceSpaceLength(line.substr(end)) == 0) ++end;
    if (!joined.empty()) joined += ' ';
    joined.append(line.substr(i, end - i));
    i = end;
  }
  return joined;
}

void Check(const Patterns& patterns, std::string_view subject) {
  sentrova::FullAiGroups groups;
  fuzzing::RequireSameMatch(patterns.fullAi, subject, sentrova::ScanFullAi(subject, groups), groups);
  std::vector<re2::StringPiece> pieces(patterns.shortAi.NumberOfCapturingGroups() + 1);
  const bool shortMatch = patterns.shortAi.Match(re2::StringPiece(subject.data(), subject.size()), 0, subject.size(),
                                                 re2::RE2::UNANCHORED, pieces.data(), static_cast<int>(pieces.size()));
  fuzzing::Require(sentrova::MatchesShortAi(subject) == shortMatch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Patterns& patterns = *new Patterns;
  std::string line = sentrova::RepairUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::erase(line, '\n');
  std::string buffer;
  const std::string_view newLine = sentrova::NormaliseWhiteSpace(line, buffer);
  fuzzing::Require(newLine == ReferenceNormalise(line));
  Check(patterns, newLine);
  Check(patterns, line);
  return 0;
}
