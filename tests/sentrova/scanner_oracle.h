#pragma once
// The scanners' oracle: every hand-written search of the log analysis
// (sentrova/line_scanners.h, the keyword walk of sentrova/chain_keywords.h,
// the white-space normalisation) against its definition: RE2 with the
// pattern it replaces, substring searches, a plain reference. The
// differential fuzz targets run it on what they generate; the test
// scanner_oracle_test runs it on their checked-in seeds in every build.

#include <span>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "common/status.h"

namespace sentrova::oracle {

// Any bytes made into a log line as the line reader makes one: valid UTF-8,
// no line feed.
std::string AsLogLine(std::string_view bytes);

// The most bytes that a scanner may read (ScanSteps) of a subject of
// `length` bytes. Each scanner reads each byte a bounded number of times:
// about 20 at worst (the trigger scanner compares a keyword of up to 12
// bytes at each byte of a camera run), 11 for the others; the bound is a
// generous multiple of the length, which a scanner that walks on from every
// candidate start passes on long lines by orders of magnitude.
size_t StepBound(size_t length);

// The scanners of the raw line: trigger, push, signal, profile, error and
// warning, storage lines with hour figures; the keyword walk; and the
// pattern of storage lines without figures asked only whether it matches.
// Fails with the first disagreement, or with the first scanner that reads
// more than StepBound of the line.
common::Status CheckRawLineScanners(std::string_view line);

// The white space at which the AI lines are split before their patterns
// are searched: Unicode's White_Space property, as the Unicode Character
// Database lists it (PropList.txt, the same since Unicode 6.3). It is not
// the patterns' \s, which RE2 reads as ASCII blank, tab, line feed, form
// feed and carriage return only.
struct CodePoints {
  char32_t first, last;
};
inline constexpr CodePoints kWhiteSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// The code point `c` (a Unicode scalar value) in UTF-8.
std::string EncodeUtf8(char32_t c);

// The normalisation of white space against its reference: the line split
// at every run of the characters of kWhiteSpace, each found by its UTF-8
// encoding, and joined with single blanks.
common::Status CheckNormalisation(std::string_view line);

// CheckNormalisation, and on both the line and its normalised copy: the
// full AI scanner, held to StepBound too, and the short AI pattern asked
// only whether it matches. Fails with the first disagreement or excess.
common::Status CheckAiScanners(std::string_view line);

// Whether a scanner's verdict `scanned` and its `groups` (the whole match
// first) are RE2's for `pattern` on `subject`: the same start, length and
// text of every group. `name` names the scanner in the failure.
common::Status SameMatch(std::string_view name, const re2::RE2& pattern, std::string_view subject, bool scanned,
                         std::span<const std::string_view> groups);

}  // namespace sentrova::oracle
