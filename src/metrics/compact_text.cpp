/*
 * Builds the protobuf text form of a sample by appending to one string. Open and Close keep the
 * nesting depth, which sets the indent of the multi-line form and has no effect on the compact
 * one. Field appends its value as given, so a string must go through QuoteBytes first, as Metric
 * does for labels.
 */
#include "metrics/compact_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "metrics/value_format.h"

namespace metrics {
namespace {

std::string DoubleText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return FormatShortest(value);
}

}  // namespace

std::string QuoteBytes(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte < 0x7F) {
          out += c;
        } else {
          // Backslash, three digits and the terminator fill the 5 bytes: 0xC3 becomes \303. The
          // fixed width keeps a digit that follows from being read as part of the escape.
          char octal[5];
          std::snprintf(octal, sizeof octal, "\\%03o", byte);
          out += octal;
        }
      }
    }
  }
  out += '"';
  return out;
}

void TextWriter::Field(std::string_view name, std::string_view value) {
  Indent();
  out_ += name;
  out_ += compact_ ? ":" : ": ";
  out_ += value;
  EndField();
}

void TextWriter::Open(std::string_view name) {
  Indent();
  out_ += name;
  out_ += compact_ ? ":<" : ": <\n";
  ++depth_;
}

void TextWriter::Close() {
  // The depth drops first, so that the bracket lines up with the name that opened the message.
  --depth_;
  Indent();
  out_ += '>';
  EndField();
}

void TextWriter::Metric(const Sample& sample, ValueType type) {
  for (const LabelPair& label : sample.labels) {
    Open("label");
    Field("name", QuoteBytes(label.name));
    Field("value", QuoteBytes(label.value));
    Close();
  }
  Open(ValueTypeWord(type));  // the field of the value message is named as the type
  Field("value", DoubleText(sample.value));
  Close();
}

void TextWriter::Indent() {
  if (!compact_) out_.append(2 * depth_, ' ');
}

void TextWriter::EndField() { out_ += compact_ ? ' ' : '\n'; }

std::string CompactText(const Sample& sample, ValueType type) {
  TextWriter writer(true);
  writer.Metric(sample, type);
  return std::move(writer.out());
}

}  // namespace metrics
