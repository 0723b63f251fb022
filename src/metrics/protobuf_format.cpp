/*
 * Encodes gathered families as protobuf messages, written by hand without generated classes, in a
 * binary form and two text layouts. The binary half builds each message from the inside out,
 * because a nested message is preceded by its length. The text half streams into one buffer
 * through a writer that tracks the nesting depth. Both halves map the value type to the field that
 * holds the value, and both skip families without samples.
 */
#include "metrics/protobuf_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "metrics/value_format.h"

namespace metrics {
namespace {

// ---- binary ----

enum WireType : uint8_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2 };

// Seven bits per byte, lowest group first, with the high bit set on every byte but the last. For
// example, 300 gives 0xAC 0x02, and 0 still gives one zero byte.
void AppendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// The low three bits hold the wire type and the rest the field number: field 4, length-delimited,
// is (4 << 3) | 2 = 0x22.
void AppendTag(std::string& out, uint32_t field, WireType wire) { AppendVarint(out, (field << 3) | wire); }

void AppendBytes(std::string& out, uint32_t field, std::string_view bytes) {
  AppendTag(out, field, kLengthDelimited);
  AppendVarint(out, bytes.size());
  out.append(bytes);
}

void AppendDouble(std::string& out, uint32_t field, double value) {
  AppendTag(out, field, kFixed64);
  uint64_t bits;
  // Copies the bit pattern of the double; the shifts below then give the same byte order on any
  // host.
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);  // little-endian
}

// The numbers of the MetricType enum in the Prometheus schema, where 2 is the summary, a type not
// produced here.
uint32_t TypeNumber(ValueType type) {
  switch (type) {
    case ValueType::Counter: return 0;
    case ValueType::Gauge: return 1;
    case ValueType::Untyped: break;
  }
  return 3;
}

// The Metric field that holds the value message of this type.
uint32_t ValueField(ValueType type) {
  switch (type) {
    case ValueType::Counter: return 3;
    case ValueType::Gauge: return 2;
    case ValueType::Untyped: break;
  }
  return 5;
}

std::string EncodeMetric(const Sample& sample, ValueType type) {
  std::string metric;
  for (const LabelPair& label : sample.labels) {
    // Each pair is built in its own buffer first, since AppendBytes must write its size before its
    // bytes.
    std::string pair;
    AppendBytes(pair, 1, label.name);
    AppendBytes(pair, 2, label.value);
    AppendBytes(metric, 1, pair);
  }
  // The value sits in a message of its own, as field 1, and that message's field number in the
  // metric tells the type: a gauge goes into field 2, a counter into field 3.
  std::string value;
  AppendDouble(value, 1, sample.value);
  AppendBytes(metric, ValueField(type), value);
  return metric;
}

std::string EncodeFamily(const MetricFamily& family) {
  std::string message;
  AppendBytes(message, 1, family.name);
  AppendBytes(message, 2, family.help);
  // Written even for a counter, whose number is 0, so the type is explicit in each family.
  AppendTag(message, 3, kVarint);
  AppendVarint(message, TypeNumber(family.type));
  for (const Sample& sample : family.samples) AppendBytes(message, 4, EncodeMetric(sample, family.type));
  return message;
}

// ---- text ----

std::string_view TypeWord(ValueType type) {
  switch (type) {
    case ValueType::Counter: return "COUNTER";
    case ValueType::Gauge: return "GAUGE";
    case ValueType::Untyped: break;
  }
  return "UNTYPED";
}

std::string_view ValueFieldName(ValueType type) {
  switch (type) {
    case ValueType::Counter: return "counter";
    case ValueType::Gauge: return "gauge";
    case ValueType::Untyped: break;
  }
  return "untyped";
}

// A string literal of the text format: printable ASCII as it is, the usual
// backslash escapes, every other byte in octal.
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
          // Room for the backslash, three digits and the terminator. The fixed width keeps a digit
          // that follows from being read as part of the escape: byte 0xFF becomes \377, byte 1
          // becomes \001.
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

std::string DoubleText(double value) {
  // Handled before FormatShortest so that the spelling of these values is fixed here, whatever the
  // sign of a NaN.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return FormatShortest(value);
}

// Writes fields one per line with two blanks of indent per nested message,
// or, compact, all on one line with a blank after each field.
class TextWriter {
 public:
  explicit TextWriter(bool compact) : compact_(compact) {}

  void Field(std::string_view name, std::string_view value) {
    Indent();
    out_ += name;
    out_ += compact_ ? ":" : ": ";
    out_ += value;
    EndField();
  }

  void Open(std::string_view name) {
    Indent();
    out_ += name;
    // Compact output has no blank after the bracket, but one after each field and closing bracket:
    // label:<name:"a" value:"b" > with a trailing blank.
    out_ += compact_ ? ":<" : ": <\n";
    ++depth_;
  }

  void Close() {
    // Lowered before indenting, so that the bracket lines up with the name that opened the
    // message. Each Close needs an earlier Open, as the depth is unsigned.
    --depth_;
    Indent();
    out_ += '>';
    EndField();
  }

  void Family(const MetricFamily& family) {
    Field("name", QuoteBytes(family.name));
    Field("help", QuoteBytes(family.help));
    Field("type", TypeWord(family.type));
    for (const Sample& sample : family.samples) {
      Open("metric");
      Metric(sample, family.type);
      Close();
    }
  }

  void Metric(const Sample& sample, ValueType type) {
    for (const LabelPair& label : sample.labels) {
      Open("label");
      Field("name", QuoteBytes(label.name));
      Field("value", QuoteBytes(label.value));
      Close();
    }
    Open(ValueFieldName(type));
    Field("value", DoubleText(sample.value));
    Close();
  }

  std::string& out() { return out_; }

 private:
  void Indent() {
    if (!compact_) out_.append(2 * depth_, ' ');
  }
  void EndField() { out_ += compact_ ? ' ' : '\n'; }

  bool compact_;
  size_t depth_ = 0;
  std::string out_;
};

std::string EncodeTextLayout(const std::vector<MetricFamily>& families, bool compact) {
  TextWriter writer(compact);
  for (const MetricFamily& family : families) {
    if (family.samples.empty()) continue;
    writer.Family(family);
    // Ends the family: a blank line in the indented layout, the only line break in the compact
    // one, which thus has one family per line.
    writer.out() += '\n';
  }
  // out() returns a reference, so without the move the whole text would be copied.
  return std::move(writer.out());
}

}  // namespace

std::string EncodeDelimited(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const MetricFamily& family : families) {
    if (family.samples.empty()) continue;
    const std::string message = EncodeFamily(family);
    // The length goes before each message, as protobuf messages do not mark their own end; a
    // reader needs it to split the stream.
    AppendVarint(out, message.size());
    out += message;
  }
  return out;
}

std::string EncodeProtoText(const std::vector<MetricFamily>& families) { return EncodeTextLayout(families, false); }

std::string EncodeCompactText(const std::vector<MetricFamily>& families) { return EncodeTextLayout(families, true); }

// Renders one sample without its family, as a fragment for messages such as the registry's errors.
// The result keeps the trailing blank that follows the last closing bracket.
std::string CompactText(const Sample& sample, ValueType type) {
  TextWriter writer(true);
  writer.Metric(sample, type);
  return std::move(writer.out());
}

}  // namespace metrics
