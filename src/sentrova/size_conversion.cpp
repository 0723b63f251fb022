#include "sentrova/size_conversion.h"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

#include "logging/svlogger.h"

namespace sentrova {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a number text that has the accepted form; see Scan.
struct NumberText {
  std::string_view integer;   // digits before the point
  std::string_view fraction;  // digits after the point
  long exponent = 0;          // saturated well beyond the range of double
};

// Checks the form [+-] digits [. digits] [(e|E) [+-] digits], with at least
// one digit in the mantissa, and splits the text. The library parsers also
// take leading blanks, "inf", "nan" and hexadecimal numbers, which are not
// numbers here, so the form is checked first.
bool Scan(std::string_view s, NumberText& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  out.integer = s.substr(start, i - start);
  if (i < s.size() && s[i] == '.') {
    start = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    out.fraction = s.substr(start, i - start);
  }
  if (out.integer.empty() && out.fraction.empty()) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    start = i;
    long exponent = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (i == start) return false;
    out.exponent = negative ? -exponent : exponent;
  }
  return i == s.size();
}

// True iff a number of this form is smaller in magnitude than 1, which
// tells an underflow from an overflow when the parser reports either.
bool BelowOne(const NumberText& n) {
  const size_t firstInteger = n.integer.find_first_not_of('0');
  long magnitude;
  if (firstInteger != std::string_view::npos) {
    magnitude = static_cast<long>(n.integer.size() - firstInteger) - 1;
  } else {
    const size_t firstFraction = n.fraction.find_first_not_of('0');
    if (firstFraction == std::string_view::npos) return true;
    magnitude = -static_cast<long>(firstFraction) - 1;
  }
  return magnitude + n.exponent < 0;
}

common::Status ParseError(std::string_view s, std::string_view reason) {
  std::string text = "parsing \"";
  text.append(s).append("\" as a number: ").append(reason);
  return common::Status::Error(std::move(text));
}

}  // namespace

common::Result<double> convertStrFloat(std::string_view s) {
  NumberText number;
  if (!Scan(s, number)) return ParseError(s, "invalid syntax");
  // from_chars does not take a leading plus and is independent of the locale.
  const std::string_view digits = !s.empty() && s.front() == '+' ? s.substr(1) : s;
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (BelowOne(number)) return s.front() == '-' ? -0.0 : 0.0;
    return ParseError(s, "value out of range");
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) return ParseError(s, "invalid syntax");
  return value;
}

common::Result<double> convertBytes(std::string_view s, std::string_view unit) {
  struct Unit {
    std::string_view text;
    int thousands;  // how many times the number is multiplied by 1000
  };
  static constexpr std::array<Unit, 9> kUnits = {{
      {"B", 0},
      {"KB", 1},
      {"K", 1},
      {"MB", 2},
      {"M", 2},
      {"GB", 3},
      {"G", 3},
      {"TB", 4},
      {"T", 4},
  }};
  for (const Unit& known : kUnits) {
    if (unit != known.text) continue;
    common::Result<double> number = convertStrFloat(s);
    if (!number.ok()) return number;
    // Step by step, each product rounded on its own: 4.35 TB is then
    // exactly 4,350,000,000,000, where one product with 1e12 is a bit below.
    double bytes = *number;
    for (int step = 0; step < known.thousands; ++step) bytes *= 1000;
    return bytes;
  }
  std::string message = "s ";
  message.append(s).append(" , Unit ").append(unit);
  logging::LogConsole(message);
  return common::Status::Error("unable to determine sting type (B, K, M, G, T)");
}

}  // namespace sentrova
