#pragma once
// Numbers as the exposition formats write them.

#include <string>

namespace metrics {

// The shortest digits that read back to exactly `value`: in exponent form
// when the decimal exponent is below -4 or at least 6 (1e+06, 3.502e+11,
// 1e-05), otherwise as a plain decimal (123456, 0.0001); "+Inf", "-Inf"
// and "NaN" for the special values; negative zero is "-0".
std::string FormatShortest(double value);

}  // namespace metrics
