/*
 * Reads a metrics text exposition strictly, line by line, into families, and offers lookups in the
 * result. ParseTextFormat cuts the body into lines for a Reader, which moves from HELP to TYPE to
 * samples and fills the last family in its list. The helpers below take their token off the front
 * of a shared string_view, so the order of their calls is the grammar. The first violation throws
 * a LineError, which becomes an error carrying the line number, and the families read until then
 * are dropped.
 */
#include "support/text_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "metrics/desc.h"
#include "metrics/utf8.h"

namespace testsupport {
namespace {

using metrics::LabelPair;
using metrics::MetricFamily;
using metrics::Sample;
using metrics::ValueType;

// Thrown only inside this file, to leave the line being read; the reader
// returns it as an error value.
struct LineError {
  std::string reason;
};

// Being noreturn, it lets ParseValue end in a call to it without a return value.
[[noreturn]] void Fail(std::string reason) { throw LineError{std::move(reason)}; }

// The token up to the next blank (or the end), which must be a metric name.
std::string_view TakeName(std::string_view& rest) {
  const size_t end = std::min(rest.find_first_of(" {"), rest.size());
  const std::string_view name = rest.substr(0, end);
  if (!metrics::IsValidMetricName(name)) Fail("invalid metric name \"" + std::string(name) + "\"");
  rest.remove_prefix(end);
  return name;
}

void Expect(std::string_view& rest, char c) {
  if (rest.empty() || rest.front() != c) Fail(std::string("expected '") + c + "'");
  rest.remove_prefix(1);
}

// Undoes the escapes of help texts (\\ and \n) or, with `labelValue`, of
// label values (also \"), reading up to the end or the closing quote.
std::string Unescape(std::string_view& rest, bool labelValue) {
  // The closing quote is left in place for the caller to check. A label value that runs to the end
  // of the line therefore stops here without an error and fails at the caller's Expect.
  std::string out;
  while (!rest.empty()) {
    const char c = rest.front();
    if (labelValue && c == '"') break;
    rest.remove_prefix(1);
    if (c != '\\') {
      out += c;
      continue;
    }
    if (rest.empty()) Fail("backslash at the end");
    const char escaped = rest.front();
    rest.remove_prefix(1);
    if (escaped == '\\') {
      out += '\\';
    } else if (escaped == 'n') {
      out += '\n';
    } else if (escaped == '"' && labelValue) {
      out += '"';
    } else {
      Fail(std::string("invalid escape sequence \\") + escaped);
    }
  }
  // Checked after the escapes are undone, on the whole text, since a multi-byte character arrives
  // here one byte at a time.
  if (!metrics::IsValidUtf8(out)) Fail("text is not valid UTF-8");
  return out;
}

double ParseValue(std::string_view text) {
  if (text == "+Inf") return std::numeric_limits<double>::infinity();
  if (text == "-Inf") return -std::numeric_limits<double>::infinity();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  // Decimal digits, an optional fraction and exponent: nothing else that
  // from_chars would take (no "inf", "nan", hex or leading '+').
  size_t i = text.starts_with('-') ? 1 : 0;
  // Steps over a run of digits and reports whether there was at least one, which is why "1.", ".5"
  // and "1e" are all refused.
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  bool ok = digits();
  if (ok && i < text.size() && text[i] == '.') ++i, ok = digits();
  if (ok && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    ok = digits();
  }
  double value = 0;
  if (ok && i == text.size()) {
    // The syntax is settled by now, but the number may still not fit a double: "1e999" comes back
    // as out of range and is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size()) return value;
  }
  Fail("invalid value \"" + std::string(text) + "\"");
}

// A sample refers to its label names rather than owning them; those of the
// texts read are few, so they are kept for the life of the process.
std::string_view KeptLabelName(std::string_view name) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> names;
  std::lock_guard lock(mutex);
  // Elements of a std::set do not move when others are inserted, so the view returned stays good.
  // A name seen before yields the string already kept.
  return *names.emplace(name).first;
}

metrics::LabelPairs ParseLabels(std::string_view& rest) {
  metrics::LabelPairs labels;
  std::set<std::string> names;
  Expect(rest, '{');
  while (true) {
    // Each round needs a full label, so empty braces and a comma before the closing brace are both
    // errors.
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) Fail("label without '='");
    const std::string name(rest.substr(0, eq));
    if (!metrics::IsValidLabelName(name)) Fail("invalid label name \"" + name + "\"");
    if (!names.insert(name).second) Fail("label \"" + name + "\" given twice");
    rest.remove_prefix(eq + 1);
    Expect(rest, '"');
    std::string value = Unescape(rest, true);
    Expect(rest, '"');
    // The name must be the kept copy, because the local string ends with this round while the
    // label pair holds only a view.
    labels.push_back({KeptLabelName(name), std::move(value)});
    if (!rest.empty() && rest.front() == ',') {
      rest.remove_prefix(1);
      continue;
    }
    Expect(rest, '}');
    return labels;
  }
}

bool SameLabels(std::span<const LabelPair> first, std::span<const LabelPair> second) {
  // Sorted copies make the order of labels irrelevant and leave the caller's order as it was.
  std::vector<LabelPair> a(first.begin(), first.end());
  std::vector<LabelPair> b(second.begin(), second.end());
  auto byName = [](const LabelPair& x, const LabelPair& y) { return x.name < y.name; };
  std::sort(a.begin(), a.end(), byName);
  std::sort(b.begin(), b.end(), byName);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const LabelPair& x, const LabelPair& y) { return x.name == y.name && x.value == y.value; });
}

class Reader {
 public:
  void Line(std::string_view line) {
    if (line.starts_with("# HELP ")) {
      Help(line.substr(7));
    } else if (line.starts_with("# TYPE ")) {
      Type(line.substr(7));
    } else if (line.empty() || line.front() == '#') {
      Fail("neither a HELP, TYPE nor sample line");
    } else {
      SampleLine(line);
    }
  }

  std::vector<MetricFamily> Finish() {
    CloseFamily();
    return std::move(families_);
  }

 private:
  // The kind of line that must come next within a family. A HELP line is not checked against it;
  // CloseFamily catches one that comes too early, because the family before it then has no
  // samples.
  enum class Expecting { Help, Type, Samples };

  void Help(std::string_view rest) {
    CloseFamily();
    const std::string name(TakeName(rest));
    // Names are remembered after their family is closed, so a family split in two by another one
    // is refused.
    if (!names_.insert(name).second) Fail("family \"" + name + "\" appears a second time");
    Expect(rest, ' ');
    // Untyped only holds the place until the TYPE line, without which no sample is accepted.
    families_.push_back({name, Unescape(rest, false), ValueType::Untyped, {}});
    expecting_ = Expecting::Type;
  }

  void Type(std::string_view rest) {
    const std::string_view name = TakeName(rest);
    // The state is tested first because families_ is still empty before the first HELP line, when
    // back() must not be called.
    if (expecting_ != Expecting::Type || name != families_.back().name) Fail("TYPE line without its HELP line");
    Expect(rest, ' ');
    if (rest == "counter") {
      families_.back().type = ValueType::Counter;
    } else if (rest == "gauge") {
      families_.back().type = ValueType::Gauge;
    } else if (rest == "untyped") {
      families_.back().type = ValueType::Untyped;
    } else {
      Fail("unsupported type \"" + std::string(rest) + "\"");
    }
    expecting_ = Expecting::Samples;
  }

  void SampleLine(std::string_view rest) {
    const std::string_view name = TakeName(rest);
    if (expecting_ != Expecting::Samples || name != families_.back().name) {
      Fail("sample of \"" + std::string(name) + "\" outside its family");
    }
    Sample sample;
    if (!rest.empty() && rest.front() == '{') sample.labels = ParseLabels(rest);
    Expect(rest, ' ');
    sample.value = ParseValue(rest);
    // Compared with each earlier sample of the family, so {a="1",b="2"} followed by {b="2",a="1"}
    // counts as a repeat. The cost grows with the square of the family's samples.
    for (const Sample& earlier : families_.back().samples) {
      if (SameLabels(earlier.labels, sample.labels)) Fail("a second sample with the same labels");
    }
    families_.back().samples.push_back(std::move(sample));
  }

  void CloseFamily() {
    if (families_.empty()) return;
    // Runs at the next HELP line or at the end of the body, so the line number reported is that of
    // the discovery, not of the empty family.
    if (families_.back().samples.empty()) Fail("family \"" + families_.back().name + "\" has no samples");
  }

  std::vector<MetricFamily> families_;
  std::set<std::string> names_;
  Expecting expecting_ = Expecting::Help;
};

}  // namespace

common::Result<std::vector<MetricFamily>> ParseTextFormat(std::string_view body) {
  Reader reader;
  size_t lineNumber = 0;
  try {
    while (!body.empty()) {
      ++lineNumber;
      const size_t end = body.find('\n');
      if (end == std::string_view::npos) Fail("last line has no line feed");
      reader.Line(body.substr(0, end));
      body.remove_prefix(end + 1);
    }
    ++lineNumber;
    return reader.Finish();
  } catch (const LineError& error) {
    return common::Status::Error("line " + std::to_string(lineNumber) + ": " + error.reason);
  }
}

// The pointer leads into the caller's vector and holds only while that vector is alive and
// unchanged.
const MetricFamily* FindFamily(const std::vector<MetricFamily>& families, std::string_view name) {
  for (const MetricFamily& family : families) {
    if (family.name == name) return &family;
  }
  return nullptr;
}

std::optional<double> FindSample(const MetricFamily& family, std::vector<LabelPair> labels) {
  for (const Sample& sample : family.samples) {
    // The whole label set must match: asking for {a="1"} does not find a sample labelled
    // {a="1",b="2"}.
    if (SameLabels(sample.labels, labels)) return sample.value;
  }
  return std::nullopt;
}

}  // namespace testsupport
