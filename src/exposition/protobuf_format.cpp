#include "exposition/protobuf_format.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "metrics/compact_text.h"

namespace exposition {

using metrics::LabelPair;
using metrics::MetricFamily;
using metrics::QuoteBytes;
using metrics::Sample;
using metrics::TextWriter;
using metrics::ValueType;

namespace {

// ---- binary ----

enum WireType : uint8_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2 };

void AppendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

void AppendTag(std::string& out, uint32_t field, WireType wire) { AppendVarint(out, (field << 3) | wire); }

void AppendBytes(std::string& out, uint32_t field, std::string_view bytes) {
  AppendTag(out, field, kLengthDelimited);
  AppendVarint(out, bytes.size());
  out.append(bytes);
}

void AppendDouble(std::string& out, uint32_t field, double value) {
  AppendTag(out, field, kFixed64);
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);  // little-endian
}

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

size_t VarintSize(uint64_t value) {
  size_t size = 1;
  for (; value >= 0x80; value >>= 7) ++size;
  return size;
}

// The size of a length-delimited field with `length` bytes of content.
size_t FieldSize(uint32_t field, size_t length) { return VarintSize(field << 3) + VarintSize(length) + length; }

// The sizes of the messages of one sample, so that it is written straight
// into the output: each LabelPair, then the whole Metric.
size_t MetricSize(const Sample& sample, ValueType type) {
  size_t size = 0;
  for (const LabelPair& label : sample.labels) {
    size += FieldSize(1, FieldSize(1, label.name.size()) + FieldSize(2, label.value.size()));
  }
  return size + FieldSize(ValueField(type), 9);  // the value message: one tag byte and eight bytes
}

void AppendMetric(std::string& out, const Sample& sample, ValueType type) {
  for (const LabelPair& label : sample.labels) {
    AppendTag(out, 1, kLengthDelimited);
    AppendVarint(out, FieldSize(1, label.name.size()) + FieldSize(2, label.value.size()));
    AppendBytes(out, 1, label.name);
    AppendBytes(out, 2, label.value);
  }
  AppendTag(out, ValueField(type), kLengthDelimited);
  AppendVarint(out, 9);
  AppendDouble(out, 1, sample.value);
}

size_t FamilySize(const MetricFamily& family) {
  size_t size = FieldSize(1, family.name.size()) + FieldSize(2, family.help.size()) + VarintSize(3 << 3) +
                VarintSize(TypeNumber(family.type));
  for (const Sample& sample : family.samples) size += FieldSize(4, MetricSize(sample, family.type));
  return size;
}

void AppendFamily(std::string& out, const MetricFamily& family) {
  AppendBytes(out, 1, family.name);
  AppendBytes(out, 2, family.help);
  AppendTag(out, 3, kVarint);
  AppendVarint(out, TypeNumber(family.type));
  for (const Sample& sample : family.samples) {
    AppendTag(out, 4, kLengthDelimited);
    AppendVarint(out, MetricSize(sample, family.type));
    AppendMetric(out, sample, family.type);
  }
}

// ---- text ----

// The name of the MetricType enum value: the type word in capitals.
std::string TypeWord(ValueType type) {
  std::string word(metrics::ValueTypeWord(type));
  for (char& c : word) c = static_cast<char>(c - 'a' + 'A');
  return word;
}

// The fields of one MetricFamily message.
void WriteFamily(TextWriter& writer, const MetricFamily& family) {
  writer.Field("name", QuoteBytes(family.name));
  writer.Field("help", QuoteBytes(family.help));
  writer.Field("type", TypeWord(family.type));
  for (const Sample& sample : family.samples) {
    writer.Open("metric");
    writer.Metric(sample, family.type);
    writer.Close();
  }
}

std::string EncodeTextLayout(const std::vector<MetricFamily>& families, bool compact) {
  TextWriter writer(compact);
  for (const MetricFamily& family : families) {
    if (family.samples.empty()) continue;
    WriteFamily(writer, family);
    writer.out() += '\n';
  }
  return std::move(writer.out());
}

}  // namespace

std::string EncodeDelimited(const std::vector<MetricFamily>& families) {
  // Sizes first, then every message straight into an output of the right
  // size: no message is built apart and copied.
  std::vector<size_t> sizes;
  size_t total = 0;
  for (const MetricFamily& family : families) {
    sizes.push_back(family.samples.empty() ? 0 : FamilySize(family));
    total += VarintSize(sizes.back()) + sizes.back();
  }
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < families.size(); ++i) {
    if (families[i].samples.empty()) continue;
    AppendVarint(out, sizes[i]);
    AppendFamily(out, families[i]);
  }
  return out;
}

std::string EncodeProtoText(const std::vector<MetricFamily>& families) { return EncodeTextLayout(families, false); }

std::string EncodeCompactText(const std::vector<MetricFamily>& families) { return EncodeTextLayout(families, true); }

}  // namespace exposition
