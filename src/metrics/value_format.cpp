#include "metrics/value_format.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace metrics {

std::string FormatShortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";

  // to_chars picks the shortest digits that round-trip; its scientific
  // form ("-1.2345e-05") already has the layout wanted for large and tiny
  // exponents, and gives digits and exponent for the plain layout.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double
  const std::string_view scientific(buffer, static_cast<size_t>(end - buffer));

  const size_t e = scientific.find('e');
  const bool negativeExponent = scientific[e + 1] == '-';
  int exponent = 0;
  std::from_chars(scientific.data() + e + 2, end, exponent);  // after the exponent's sign
  if (negativeExponent) exponent = -exponent;
  if (exponent < -4 || exponent >= 6) return std::string(scientific);

  const bool negative = scientific.front() == '-';
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const size_t integerDigits = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= integerDigits) {
    out += digits;
    out.append(integerDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, integerDigits);
    out += '.';
    out += digits.substr(integerDigits);
  }
  return out;
}

}  // namespace metrics
