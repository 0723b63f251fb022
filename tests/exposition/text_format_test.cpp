/*
 * Checks the plain text exposition from its parts upward: single values, then the two kinds of
 * escaping, then whole families that combine them. Results are compared character by character, so
 * a change in spacing or number form shows up here.
 */
#include "exposition/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace exposition {
namespace {

using metrics::MetricFamily;
using metrics::ValueType;

// Numbers take the shortest form that reads back as the same double, so 0.1 + 0.2 needs seventeen
// digits. 999999 stays plain while 1e6 turns to an exponent; 0.0001 stays plain while 1e-5 does
// not. 9007199254740993 has no double of its own and is already ...992 before it is formatted.
TEST(TextFormatTest, Values) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {42, "42"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456, "123456"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {3.502e11, "3.502e+11"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-5, "1e-05"},
      {-2.5e-7, "-2.5e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatValue(c.value), c.text) << c.text;
}

// Only label values escape the double quote, since they stand between quotes. Tabs, carriage
// returns and UTF-8 bytes pass unchanged.
TEST(TextFormatTest, Escaping) {
  EXPECT_EQ(EscapeHelp("a\\b\nc \"q\""), "a\\\\b\\nc \"q\"");
  EXPECT_EQ(EscapeLabelValue("a\\b\nc \"q\""), "a\\\\b\\nc \\\"q\\\"");
  EXPECT_EQ(EscapeLabelValue("tab\tcr\r caf\xc3\xa9"), "tab\tcr\r caf\xc3\xa9");
}

TEST(TextFormatTest, WritesFamiliesAndLeavesOutEmptyOnes) {
  const std::vector<MetricFamily> families = {
      {"a_total",
       "Errors \\ seen\nso far",
       ValueType::Counter,
       {{{{"function", "Sentrova"}}, 0}, {{{"function", "x\"y"}}, 1}}},
      {"b_empty", "nothing", ValueType::Gauge, {}},
      {"c", "", ValueType::Untyped, {{{}, 1e6}}},
      {"d", "two labels", ValueType::Gauge, {{{{"camera", "Cam1"}, {"type", "alert"}}, 3.5}}},
  };
  // An empty help text still gets its HELP line, including the space after the name.
  EXPECT_EQ(EncodeText(families),
            "# HELP a_total Errors \\\\ seen\\nso far\n"
            "# TYPE a_total counter\n"
            "a_total{function=\"Sentrova\"} 0\n"
            "a_total{function=\"x\\\"y\"} 1\n"
            "# HELP c \n"
            "# TYPE c untyped\n"
            "c 1e+06\n"
            "# HELP d two labels\n"
            "# TYPE d gauge\n"
            "d{camera=\"Cam1\",type=\"alert\"} 3.5\n");
  EXPECT_EQ(EncodeText({}), "");
}

}  // namespace
}  // namespace exposition
