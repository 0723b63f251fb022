#pragma once
// The protobuf text format of io.prometheus.client Metric messages: the
// form in which gathering errors quote a sample, and the writer that the
// protobuf text exposition builds its MetricFamily messages with.

#include <cstddef>
#include <string>
#include <string_view>

#include "metrics/family.h"

namespace metrics {

// One sample as a single-line Metric message, as gathering errors quote it:
//   label:<name:"camera" value:"Cam1" > gauge:<value:1 >
// (with a blank after each field, the last one included).
std::string CompactText(const Sample& sample, ValueType type);

// A string literal of the text format: printable ASCII as it is, the usual
// backslash escapes, every other byte in octal.
std::string QuoteBytes(std::string_view bytes);

// Writes fields one per line with two blanks of indent per nested message,
// or, compact, all on one line with a blank after each field.
class TextWriter {
 public:
  explicit TextWriter(bool compact) : compact_(compact) {}

  void Field(std::string_view name, std::string_view value);
  void Open(std::string_view name);
  void Close();
  // The fields of one Metric message: its label pairs, then its value.
  void Metric(const Sample& sample, ValueType type);

  std::string& out() { return out_; }

 private:
  void Indent();
  void EndField();

  bool compact_;
  size_t depth_ = 0;
  std::string out_;
};

}  // namespace metrics
