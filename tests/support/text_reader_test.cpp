/*
 * Checks the strict reader from both sides. Text written by exposition::EncodeText must parse back
 * to the families it came from, and hand-written bodies that break a rule must fail with the exact
 * message and line number. Families are compared position by position, so the round trip also
 * fixes the order of families, samples and labels. A last test gives Gunzip input that is no gzip
 * stream and expects an error.
 */
#include "support/text_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exposition/text_format.h"
#include "support/gunzip.h"

namespace testsupport {
namespace {

using metrics::MetricFamily;
using metrics::ValueType;

bool SameFamilies(const std::vector<MetricFamily>& a, const std::vector<MetricFamily>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].help != b[i].help || a[i].type != b[i].type) return false;
    // The sizes must match before the loop below, which uses one index for both sample lists.
    if (a[i].samples.size() != b[i].samples.size()) return false;
    for (size_t k = 0; k < a[i].samples.size(); ++k) {
      const auto& x = a[i].samples[k];
      const auto& y = b[i].samples[k];
      // NaN never equals itself, so two NaNs are matched explicitly; 0 and -0 count as equal.
      const bool sameValue = x.value == y.value || (std::isnan(x.value) && std::isnan(y.value));
      if (!sameValue || x.labels.size() != y.labels.size()) return false;
      for (size_t l = 0; l < x.labels.size(); ++l) {
        if (x.labels[l].name != y.labels[l].name || x.labels[l].value != y.labels[l].value) return false;
      }
    }
  }
  return true;
}

TEST(TextReaderTest, ReadsBackWhatTheEncoderWrites) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values are picked to expose lost precision: 0.1 + 0.2 needs 17 significant digits
  // (0.30000000000000004), and 5e-324 is the smallest positive double. The label value holding
  // }{,= shows that delimiters inside quotes do not end the label.
  const std::vector<MetricFamily> families = {
      {"a_total",
       "help with \\ and\nline \"quoted\" caf\xc3\xa9",
       ValueType::Counter,
       {{{{"function", "Sentrova"}}, 0}, {{{"function", "q\"b\\s\nl}{,="}}, 1}}},
      {"b", "", ValueType::Untyped, {{{}, 1e6}}},
      {"c:d",
       "values",
       ValueType::Gauge,
       {{{{"k", "1"}}, 0.1 + 0.2},
        {{{"k", "2"}}, -inf},
        {{{"k", "3"}}, inf},
        {{{"k", "4"}}, std::nan("")},
        {{{"k", "5"}}, 5e-324},
        {{{"k", "6"}, {"l", ""}}, -1.5e-7}}},
  };
  const std::string text = exposition::EncodeText(families);
  auto parsed = ParseTextFormat(text);
  // A fatal assertion, because *parsed below needs a successful result.
  ASSERT_TRUE(parsed.ok()) << parsed.status().message() << "\n" << text;
  EXPECT_TRUE(SameFamilies(*parsed, families)) << text;

  const MetricFamily* c = FindFamily(*parsed, "c:d");
  ASSERT_NE(c, nullptr);
  // The labels are given in reverse of their text order; the next lookup gives only one of the two
  // and must find nothing.
  EXPECT_EQ(FindSample(*c, {{"l", ""}, {"k", "6"}}), -1.5e-7);
  EXPECT_EQ(FindSample(*c, {{"k", "6"}}), std::nullopt);
  EXPECT_EQ(FindFamily(*parsed, "missing"), nullptr);
  EXPECT_TRUE(ParseTextFormat("").ok());
}

TEST(TextReaderTest, RejectsMalformedText) {
  const std::string head = "# HELP m h\n# TYPE m gauge\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {head + "m 1", "line 3: last line has no line feed"},
      {head + "m 1\n\n", "line 4: neither a HELP, TYPE nor sample line"},
      {"# a comment\n", "line 1: neither a HELP, TYPE nor sample line"},
      {"m 1\n", "line 1: sample of \"m\" outside its family"},
      {"# HELP m h\nm 1\n", "line 2: sample of \"m\" outside its family"},
      {"# TYPE m gauge\nm 1\n", "line 1: TYPE line without its HELP line"},
      {head, "line 3: family \"m\" has no samples"},
      {head + "# HELP n h\n", "line 3: family \"m\" has no samples"},
      {head + "m 1\n" + head + "m 2\n", "line 4: family \"m\" appears a second time"},
      {head + "n 1\n", "line 3: sample of \"n\" outside its family"},
      {"# HELP m h\n# TYPE m summary\n", "line 2: unsupported type \"summary\""},
      {"# HELP m\n", "line 1: expected ' '"},
      {"# HELP 1m h\n", "line 1: invalid metric name \"1m\""},
      {"# HELP m bad \\t escape\n", "line 1: invalid escape sequence \\t"},
      {"# HELP m ends in \\\n", "line 1: backslash at the end"},
      {"# HELP m caf\xc3\n", "line 1: text is not valid UTF-8"},
      {head + "m  1\n", "line 3: invalid value \" 1\""},
      {head + "m 1 1700000000\n", "line 3: invalid value \"1 1700000000\""},
      {head + "m{} 1\n", "line 3: label without '='"},
      {head + "m{a=\"x\",} 1\n", "line 3: label without '='"},
      {head + "m{a=\"x\" 1\n", "line 3: expected '}'"},
      {head + "m{a=x} 1\n", "line 3: expected '\"'"},
      {head + "m{__a=\"x\"} 1\n", "line 3: invalid label name \"__a\""},
      {head + "m{a=\"x\",a=\"y\"} 1\n", "line 3: label \"a\" given twice"},
      {head + "m{a=\"\\q\"} 1\n", "line 3: invalid escape sequence \\q"},
      {head + "m{a=\"\xff\"} 1\n", "line 3: text is not valid UTF-8"},
      {head + "m{a=\"x\",b=\"y\"} 1\nm{b=\"y\",a=\"x\"} 2\n", "line 4: a second sample with the same labels"},
      {head + "m 1\nm 2\n", "line 4: a second sample with the same labels"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseTextFormat(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.status().message(), c.error) << c.text;
  }
  // Several of these, such as "inf", ".5" and "0x10", would pass strtod, so the reader has to
  // check the spelling itself.
  for (const char* value : {"inf", "Inf", "nan", "+1", "1.", ".5", "0x10", "1e", "1,5", "1e+06x", ""}) {
    EXPECT_FALSE(ParseTextFormat(head + "m " + value + "\n").ok()) << value;
  }
  for (const char* value : {"-0", "1e+06", "1E-5", "12.50", "-3", "+Inf", "-Inf", "NaN"}) {
    EXPECT_TRUE(ParseTextFormat(head + "m " + value + "\n").ok()) << value;
  }
}

TEST(GunzipTest, RejectsWhatIsNotOneCompleteStream) {
  EXPECT_FALSE(Gunzip("").ok());
  EXPECT_FALSE(Gunzip("plain text").ok());
}

}  // namespace
}  // namespace testsupport
