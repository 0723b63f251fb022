/*
 * Writes gathered families as exposition text, appended to one string. EncodeText puts a family's
 * HELP and TYPE lines first, then AppendSample adds a line per sample. Help and label values pass
 * through Escape; metric and label names go out unchanged, so they must already be valid.
 */
#include "metrics/text_format.h"

#include "metrics/value_format.h"

namespace metrics {
namespace {

// A label value stands between quotes, so a quote inside must be escaped; help ends at the newline
// and keeps it. The value a"b becomes a\"b, the help a"b stays.
std::string Escape(std::string_view text, bool escapeQuote) {
  std::string out;
  out.reserve(text.size());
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

// The type word of a "# TYPE" line.
std::string_view TypeName(ValueType type) {
  switch (type) {
    case ValueType::Counter: return "counter";
    case ValueType::Gauge: return "gauge";
    case ValueType::Untyped: break;
  }
  return "untyped";
}

void AppendSample(std::string& out, const std::string& name, const Sample& sample) {
  out += name;
  if (!sample.labels.empty()) {
    out += '{';
    for (size_t i = 0; i < sample.labels.size(); ++i) {
      if (i > 0) out += ',';
      out += sample.labels[i].name;
      out += "=\"";
      out += EscapeLabelValue(sample.labels[i].value);
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  out += FormatValue(sample.value);
  out += '\n';
}

}  // namespace

std::string EncodeText(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const MetricFamily& family : families) {
    // Without samples, not even the header lines appear.
    if (family.samples.empty()) continue;
    out += "# HELP " + family.name + ' ' + EscapeHelp(family.help) + '\n';
    out += "# TYPE " + family.name + ' ' + std::string(TypeName(family.type)) + '\n';
    for (const Sample& sample : family.samples) AppendSample(out, family.name, sample);
  }
  return out;
}

// Negative zero equals 0, so it prints "0", not FormatShortest's "-0"; NaN compares unequal and
// passes on.
std::string FormatValue(double value) { return value == 0 ? "0" : FormatShortest(value); }

std::string EscapeHelp(std::string_view help) { return Escape(help, false); }

std::string EscapeLabelValue(std::string_view value) { return Escape(value, true); }


}  // namespace metrics
