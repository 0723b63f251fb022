#pragma once
// The Prometheus text exposition format, version 0.0.4.

#include <string>
#include <string_view>
#include <vector>

#include "metrics/family.h"

namespace exposition {

// Writes the families in the order given: for each, a "# HELP" and a
// "# TYPE" line, then one line per sample. Families without samples are
// left out entirely.
std::string EncodeText(const std::vector<metrics::MetricFamily>& families);

// A sample value as the text format writes it: the digits of
// FormatShortest, with zero (of either sign) as "0".
std::string FormatValue(double value);

// Help text with backslash and line feed escaped.
std::string EscapeHelp(std::string_view help);
// Label value with backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace exposition
