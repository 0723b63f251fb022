// Random families with awkward help texts, label values and values through
// the text and protobuf writers. The text must read back, with the strict
// reader the tests use, to exactly the families written (empty ones left
// out), every value bit for bit (zero of either sign as zero, NaN as NaN);
// the length-delimited protobuf must decode to the same families. The two
// protobuf text layouts must at least be written without fault.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exposition/protobuf_format.h"
#include "exposition/text_format.h"
#include "metrics/family.h"
#include "support/text_reader.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash. Unlike assert, the check stays in a build
// that defines NDEBUG.
void Require(bool condition) {
  if (!condition) std::abort();
}

// Pieces that test escaping and UTF-8: each is valid UTF-8 on its own.
const char* const kPieces[] = {"a", "Z", "0",   " ", "\\", "\"", "\n",     "\t",     "\r",   "{",    "}", ",",
                               "=", "#", "\\n", "é", "€",  "😀",  "\u2028", "\u00a0", "\x7f", "\x01", "|", "'"};

// `most` counts pieces, not bytes: twelve pieces can reach 48 bytes, as the longest takes four.
// Any joining of them stays valid UTF-8. Once the input is used up, the provider returns the lower
// bound of a range, so the loops that draw their count this way end by themselves.
std::string Text(FuzzedDataProvider& fuzz, size_t most) {
  std::string text;
  for (size_t n = fuzz.ConsumeIntegralInRange<size_t>(0, most); n > 0; --n) {
    text += kPieces[fuzz.ConsumeIntegralInRange<size_t>(0, std::size(kPieces) - 1)];
  }
  return text;
}

// A valid name: [a-zA-Z_:][a-zA-Z0-9_:]* for metrics, without ':' for labels.
std::string Name(FuzzedDataProvider& fuzz, bool metric) {
  static const std::string first = "abcxyzABCXYZ_:";
  static const std::string rest = "abcxyzABCXYZ_:0189";
  // The colon stands last in `first`, so cutting one index off the range keeps it out of label
  // names: 0 to 13 for a metric, 0 to 12 for a label.
  const size_t colons = metric ? 0 : 1;
  std::string name(1, first[fuzz.ConsumeIntegralInRange<size_t>(0, first.size() - 1 - colons)]);
  for (size_t n = fuzz.ConsumeIntegralInRange<size_t>(0, 6); n > 0; --n) {
    char c = rest[fuzz.ConsumeIntegralInRange<size_t>(0, rest.size() - 1)];
    // In `rest` the colon is followed by digits and can't be cut off by a shorter range, so it is
    // replaced instead.
    if (!metric && c == ':') c = '_';
    name += c;
  }
  return name;
}

double Value(FuzzedDataProvider& fuzz) {
  const double specials[] = {0.0,
                             -0.0,
                             1,
                             -1,
                             INFINITY,
                             -INFINITY,
                             NAN,
                             1e6,
                             999999.5,
                             1e-5,
                             0.0001,
                             5e-324,
                             1.7976931348623157e308,
                             9007199254740993.0};
  if (fuzz.ConsumeBool()) return specials[fuzz.ConsumeIntegralInRange<size_t>(0, std::size(specials) - 1)];
  // Any 64 bits make a double, so this also reaches subnormals and NaNs of every payload, which
  // the list above lacks.
  const uint64_t bits = fuzz.ConsumeIntegral<uint64_t>();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Samples refer to their label names, which `kept` keeps.
std::vector<metrics::MetricFamily> Families(FuzzedDataProvider& fuzz, std::set<std::string>& kept) {
  std::vector<metrics::MetricFamily> families;
  std::set<std::string> names;
  for (size_t f = fuzz.ConsumeIntegralInRange<size_t>(0, 4); f > 0; --f) {
    metrics::MetricFamily family;
    family.name = Name(fuzz, true);
    // A repeated name drops the family before its other parts are drawn, so there can be fewer
    // families than the count asked for.
    if (!names.insert(family.name).second) continue;
    family.help = Text(fuzz, 12);
    family.type = static_cast<metrics::ValueType>(fuzz.ConsumeIntegralInRange<int>(0, 2));
    std::set<std::string_view> labelNames;
    for (size_t l = fuzz.ConsumeIntegralInRange<size_t>(0, 3); l > 0; --l) {
      const std::string label = Name(fuzz, false);
      // Names that begin with two underscores are reserved in Prometheus and are left out. The
      // view points at the string inside `kept`, not at the local `label`. A set's nodes don't
      // move on later inserts, and for a repeated name insert returns the element already there,
      // so the views hold as long as `kept` does.
      if (label.rfind("__", 0) != 0) labelNames.insert(*kept.insert(label).first);
    }
    std::set<std::vector<std::string>> seen;
    for (size_t s = fuzz.ConsumeIntegralInRange<size_t>(0, 5); s > 0; --s) {
      metrics::Sample sample;
      std::vector<std::string> values;
      for (std::string_view label : labelNames) {  // in order of name, as gathered
        values.push_back(Text(fuzz, 6));
        sample.labels.push_back({label, values.back()});
      }
      sample.value = Value(fuzz);
      // Two samples of one family with equal label values would be the same series, so the later
      // one is dropped. A family without labels therefore gets at most one sample, since its list
      // of values is always empty.
      if (seen.insert(values).second) family.samples.push_back(std::move(sample));
    }
    families.push_back(std::move(family));
  }
  return families;
}

// NaN is unequal even to itself and needs its own test. For the rest == is exact, with no
// tolerance for digits lost in writing, yet takes 0.0 and -0.0 as equal.
bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Whether `got` holds the families of `written` that have samples.
bool SameFamilies(const std::vector<metrics::MetricFamily>& written, const std::vector<metrics::MetricFamily>& got) {
  size_t next = 0;
  for (const metrics::MetricFamily& family : written) {
    // Empty families don't advance `next`. With A, an empty B and C written, A and C must be read:
    // `next` goes from 0 to 1 at A, stays at B and reaches 2 at C. The order of families, samples
    // and labels counts too.
    if (family.samples.empty()) continue;
    if (next == got.size()) return false;
    const metrics::MetricFamily& other = got[next++];
    if (other.name != family.name || other.help != family.help || other.type != family.type ||
        other.samples.size() != family.samples.size()) {
      return false;
    }
    for (size_t s = 0; s < family.samples.size(); ++s) {
      const metrics::Sample& a = family.samples[s];
      const metrics::Sample& b = other.samples[s];
      if (!SameValue(a.value, b.value) || a.labels.size() != b.labels.size()) return false;
      for (size_t l = 0; l < a.labels.size(); ++l) {
        if (a.labels[l].name != b.labels[l].name || a.labels[l].value != b.labels[l].value) return false;
      }
    }
  }
  // Anything left over in `got` is a family that was never written.
  return next == got.size();
}

// A reader of the protobuf wire format, just enough for the exposition
// messages. Our own: the protobuf runtime is no part of the build, and
// running protoc on every input would make fuzzing too slow to be useful.
class Wire {
 public:
  // Each read takes its bytes off the front of the view. A read that returns false may have
  // consumed some already, so callers give up at once. Nothing is copied: what Bytes hands out
  // points into the data given here.
  explicit Wire(std::string_view data) : data_(data) {}
  bool done() const { return data_.empty(); }

  // Seven bits a byte, lowest group first, with the top bit set on all but the last: 0xac 0x02
  // gives 44 + (2 << 7) = 300. The value may take ten bytes at most; a tenth that announces
  // another is refused.
  bool Varint(uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (data_.empty()) return false;
      const auto byte = static_cast<uint8_t>(data_.front());
      data_.remove_prefix(1);
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  bool Bytes(std::string_view& out) {
    uint64_t length = 0;
    // The length must be checked first: substr would quietly shorten a field that is cut off, and
    // remove_prefix past the end is undefined.
    if (!Varint(length) || length > data_.size()) return false;
    out = data_.substr(0, length);
    data_.remove_prefix(length);
    return true;
  }
  bool Double(double& value) {
    if (data_.size() < 8) return false;
    uint64_t bits = 0;
    // The wire holds the lowest byte first, so going from the last byte down builds the number on
    // a host of any byte order. 1.0 arrives as six zero bytes, 0xf0, 0x3f and becomes
    // 0x3ff0000000000000. The cast keeps bytes from 0x80 up from being sign-extended.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(data_[i]);
    std::memcpy(&value, &bits, sizeof value);
    data_.remove_prefix(8);
    return true;
  }
  // The next field's number and wire type.
  bool Key(uint64_t& number, uint64_t& wireType) {
    uint64_t key = 0;
    if (!Varint(key)) return false;
    // 0x0a is field 1 of wire type 2, a length and its bytes; 0x09 is field 1 of wire type 1,
    // eight bytes.
    number = key >> 3;
    wireType = key & 7;
    return true;
  }

 private:
  std::string_view data_;
};

// An empty message is accepted and means 0, the default of an absent field.
bool DecodeValue(std::string_view message, double& value) {
  Wire wire(message);
  value = 0;
  while (!wire.done()) {
    uint64_t number, wireType;
    if (!wire.Key(number, wireType) || number != 1 || wireType != 1 || !wire.Double(value)) return false;
  }
  return true;
}

// Takes label pairs and one value message, whose field number must agree with the type of the
// family. Any other field fails the decoding.
bool DecodeSample(std::string_view message, metrics::ValueType familyType, metrics::Sample& sample) {
  Wire wire(message);
  int values = 0;
  while (!wire.done()) {
    uint64_t number, wireType;
    std::string_view field;
    if (!wire.Key(number, wireType) || wireType != 2 || !wire.Bytes(field)) return false;
    if (number == 1) {
      Wire pair(field);
      metrics::LabelPair label;
      while (!pair.done()) {
        uint64_t part, partType;
        std::string_view text;
        if (!pair.Key(part, partType) || partType != 2 || !pair.Bytes(text)) return false;
        if (part == 1)
          label.name = text;
        else if (part == 2)
          label.value = text;
        else
          return false;
      }
      sample.labels.push_back(std::move(label));
    } else {
      const metrics::ValueType type = number == 2   ? metrics::ValueType::Gauge
                                      : number == 3 ? metrics::ValueType::Counter
                                      : number == 5 ? metrics::ValueType::Untyped
                                                    : familyType;
      // An unknown number was given the family's own type above, so only the first half of this
      // test catches it.
      if ((number != 2 && number != 3 && number != 5) || type != familyType) return false;
      if (!DecodeValue(field, sample.value)) return false;
      ++values;
    }
  }
  // A sample without a value, or with two, is refused.
  return values == 1;
}

// Anything but 0 and 1 becomes Untyped, so the caller must have refused every other number except
// 3.
metrics::ValueType TypeOf(uint64_t type) {
  return type == 0 ? metrics::ValueType::Counter : type == 1 ? metrics::ValueType::Gauge : metrics::ValueType::Untyped;
}

// The stream is a row of messages, each after its length. Empty data is valid and gives no
// families.
bool DecodeDelimited(std::string_view data, std::vector<metrics::MetricFamily>& families) {
  Wire stream(data);
  while (!stream.done()) {
    std::string_view message;
    if (!stream.Bytes(message)) return false;
    Wire wire(message);
    metrics::MetricFamily family;
    uint64_t type = 0;  // COUNTER when absent
    // Samples are set aside undecoded, because DecodeSample needs the type and the wire format
    // lets that field come after them.
    std::vector<std::string_view> samples;
    while (!wire.done()) {
      uint64_t number, wireType;
      if (!wire.Key(number, wireType)) return false;
      if (number == 3 && wireType == 0) {
        if (!wire.Varint(type) || (type != 0 && type != 1 && type != 3)) return false;
        continue;
      }
      std::string_view field;
      if (wireType != 2 || !wire.Bytes(field)) return false;
      if (number == 1) {
        family.name = field;
      } else if (number == 2) {
        family.help = field;
      } else if (number == 4) {
        samples.push_back(field);
      } else {
        // Unknown fields are refused, not skipped, so that a writer which emits something
        // unexpected fails here.
        return false;
      }
    }
    family.type = TypeOf(type);
    for (std::string_view field : samples) {
      if (!DecodeSample(field, family.type, family.samples.emplace_back())) return false;
    }
    families.push_back(std::move(family));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fuzz(data, size);
  // Declared before the families so that it outlives them: their labels refer to its strings.
  std::set<std::string> labelNames;
  const std::vector<metrics::MetricFamily> families = Families(fuzz, labelNames);

  const std::string text = exposition::EncodeText(families);
  const auto parsed = testsupport::ParseTextFormat(text);
  Require(parsed.ok());
  Require(SameFamilies(families, parsed.value()));

  std::vector<metrics::MetricFamily> decoded;
  const std::string encoded = exposition::EncodeDelimited(families);  // the decoded label names refer to it
  Require(DecodeDelimited(encoded, decoded));
  Require(SameFamilies(families, decoded));

  (void)exposition::EncodeProtoText(families);
  (void)exposition::EncodeCompactText(families);
  return 0;
}
