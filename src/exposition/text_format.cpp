/*
 * Renders metric families as text in one string. EncodeText first estimates the size and reserves
 * it, then writes the two comment lines of each family and passes its samples to AppendSample,
 * which appends name, labels and value in place. AppendLabelValue and AppendValue handle the
 * common cases without a temporary string and otherwise fall back on the public EscapeLabelValue
 * and FormatValue, so both routes must give the same text.
 */
#include "exposition/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "metrics/value_format.h"

namespace exposition {

using metrics::FormatShortest;
using metrics::LabelPair;
using metrics::MetricFamily;
using metrics::Sample;
using metrics::ValueType;

namespace {

std::string Escape(std::string_view text, bool escapeQuote) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the backslashes added here are not escaped again.
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '"':
        if (escapeQuote) {
          out += "\\\"";
        } else {
          out += c;
        }
        break;
      default: out += c;
    }
  }
  return out;
}

// Label values rarely hold a character to escape: those are appended as
// they are.
void AppendLabelValue(std::string& out, std::string_view value) {
  if (value.find_first_of("\\\"\n") == std::string_view::npos) {
    out += value;
  } else {
    out += EscapeLabelValue(value);
  }
}

// Whole numbers below a million, the most common values, have no other
// form in FormatValue than their digits.
void AppendValue(std::string& out, double value) {
  // NaN fails the comparison with its own truncation and infinity fails the bound, so neither
  // reaches the integer cast.
  if (value != 0 && value == std::trunc(value) && std::fabs(value) < 1e6) {
    // The longest text is "-999999", seven characters, so to_chars cannot run out of room and its
    // error code is not checked.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value)).ptr;
    out.append(digits, end);
  } else {
    out += FormatValue(value);
  }
}

// A sample of "up" with job="a" and value 1 becomes up{job="a"} 1, and without labels up 1, with
// no braces.
void AppendSample(std::string& out, const std::string& name, const Sample& sample) {
  out += name;
  if (!sample.labels.empty()) {
    out += '{';
    for (size_t i = 0; i < sample.labels.size(); ++i) {
      if (i > 0) out += ',';
      out += sample.labels[i].name;
      out += "=\"";
      AppendLabelValue(out, sample.labels[i].value);
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  AppendValue(out, sample.value);
  out += '\n';
}

}  // namespace

std::string EncodeText(const std::vector<MetricFamily>& families) {
  // Room for about the whole text at once, so that a large output is not
  // copied as it grows.
  size_t estimate = 0;
  // Only a hint: escapes and long values are not counted, and the string still grows if needed.
  // The 4 per label covers the equals sign, two quotes and a comma.
  for (const MetricFamily& family : families) {
    estimate += 2 * family.name.size() + family.help.size() + 32;
    for (const Sample& sample : family.samples) {
      estimate += family.name.size() + 8;
      for (const LabelPair& label : sample.labels) estimate += label.name.size() + label.value.size() + 4;
    }
  }
  std::string out;
  out.reserve(estimate);
  for (const MetricFamily& family : families) {
    // Must come before the comment lines, or a family without samples would leave a header with
    // nothing under it.
    if (family.samples.empty()) continue;
    out += "# HELP " + family.name + ' ' + EscapeHelp(family.help) + '\n';
    out += "# TYPE " + family.name + ' ' + std::string(metrics::ValueTypeWord(family.type)) + '\n';
    for (const Sample& sample : family.samples) AppendSample(out, family.name, sample);
  }
  return out;
}

// Negative zero compares equal to 0, so its sign is dropped here.
std::string FormatValue(double value) { return value == 0 ? "0" : FormatShortest(value); }

std::string EscapeHelp(std::string_view help) { return Escape(help, false); }

std::string EscapeLabelValue(std::string_view value) { return Escape(value, true); }

}  // namespace exposition
