/*
 * Runs text through the two conversions and checks value, error message and console output.
 * convertStrFloat is tested on its own first, because convertBytes hands its number to it and
 * passes its error on. A call to convertBytes can end in three ways, with one test for each: a
 * value and no output, a number error and no output, or a unit error with one console line.
 */
#include "sentrova/size_conversion.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sentrova/console_output.h"

namespace sentrova {
namespace {

using testing_support::ConsoleOutputOf;

// The values are compared exactly, not within a tolerance, so a result one rounding step away from
// the literal fails.
struct NumberCase {
  std::string text;
  double value;
};

TEST(ConvertStrFloat, ReadsEveryFormOfDecimalNumber) {
  // The smallest subnormal is about 4.94e-324. The text 4e-324 lies above half of it, so it rounds
  // up to this value, while 1e-400 lies far below half and rounds to 0.
  const double min = std::numeric_limits<double>::denorm_min();
  const NumberCase cases[] = {
      {"512", 512},
      {"0", 0},
      {"007", 7},
      {"+1.5", 1.5},
      {"-2", -2},
      {".5", 0.5},
      {"5.", 5},
      {"350.2", 350.2},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"25e-1", 2.5},
      {"-.5e1", -5},
      {"0.1", 0.1},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      // Too small to represent: the nearest value, 0 or a subnormal, and no error.
      {"1e-400", 0},
      {"-1e-400", 0},
      {"0.000001e-318", 0},
      {"4e-324", min},
      {"1e-320", 1e-320},
      {"0e999999999999999999999", 0},
  };
  for (const NumberCase& c : cases) {
    const common::Result<double> result = convertStrFloat(c.text);
    // Has to be an ASSERT: the next check dereferences the result, which holds no value after an
    // error.
    ASSERT_TRUE(result.ok()) << c.text << ": " << result.status().message();
    EXPECT_EQ(*result, c.value) << c.text;
  }
}

TEST(ConvertStrFloat, RejectsTextOutsideTheGrammar) {
  // Forms that the library parsers would take but that are no decimal
  // numbers here, and plain mistakes.
  for (const std::string text :
       {"",    " 1",   "1 ",    "\t1", "1.2.3", ".",        "+",   "-",   "e5",  "1e",    "1e+", "1e-",
        "+-1", "0x10", "0x1p3", "inf", "-inf",  "infinity", "nan", "NaN", "1,5", "1_000", "1f",  "\xd9\xa1"}) {
    const common::Result<double> result = convertStrFloat(text);
    ASSERT_FALSE(result.ok()) << '"' << text << '"';
    // The message repeats the text unchanged between the quotes. Range errors begin the same way,
    // so only the ending tells the two kinds apart.
    EXPECT_EQ(result.status().message(), "parsing \"" + text + "\" as a number: invalid syntax");
  }
}

TEST(ConvertStrFloat, RejectsValuesBeyondTheRangeOfDouble) {
  // 1.8e308 is just past the largest double, about 1.7977e308. The 400 nines overflow without any
  // exponent, so the digits alone must be able to trigger the error.
  const std::vector<std::string> texts = {"1e309", "-1e309", "1.8e308", "1e99999999999999999999",
                                          std::string(400, '9')};
  for (const std::string& text : texts) {
    const common::Result<double> result = convertStrFloat(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.status().message(), "parsing \"" + text + "\" as a number: value out of range");
  }
}

struct BytesCase {
  std::string number;
  std::string unit;
  double bytes;
};

TEST(ConvertBytes, MultipliesByThousandOncePerStepOfTheUnit) {
  const BytesCase cases[] = {
      {"512", "B", 512},
      {"2", "K", 2000},
      {"2", "KB", 2000},
      {"3", "M", 3e6},
      {"3", "MB", 3e6},
      {"1.5", "G", 1.5e9},
      {"1.5", "GB", 1.5e9},
      {"350.2", "G", 350.2e9},
      {"1.00", "T", 1e12},
      // Each product is rounded on its own; one product with 1e12 would
      // give 4349999999999.9995.
      {"4.35", "TB", 4350000000000},
      {"4.35", "T", 4350000000000},
  };
  for (const BytesCase& c : cases) {
    // Starts as an error, so that the check for success fails if the lambda never assigns a
    // result.
    common::Result<double> result = common::Status::Error("not called");
    EXPECT_EQ(ConsoleOutputOf([&] { result = convertBytes(c.number, c.unit); }), "") << c.number << c.unit;
    ASSERT_TRUE(result.ok()) << c.number << c.unit;
    EXPECT_EQ(*result, c.bytes) << c.number << c.unit;
  }
  // Guards the 4.35 cases above: if a single product gave the same double, they could not tell the
  // two ways of multiplying apart.
  ASSERT_NE(4.35 * 1e12, 4350000000000.0);
}

TEST(ConvertBytes, PassesOnTheErrorOfABadNumberWithoutLogging) {
  for (const auto& [number, unit] : {std::pair{"", "GB"}, std::pair{"1.2.3", "MB"}, std::pair{"1e400", "B"}}) {
    common::Result<double> result = 0.0;
    EXPECT_EQ(ConsoleOutputOf([&] { result = convertBytes(number, unit); }), "");
    ASSERT_FALSE(result.ok()) << number;
    // The expected text comes from convertStrFloat itself, which covers both kinds of error: 1e400
    // is out of range, the other two are invalid syntax.
    EXPECT_EQ(result.status().message(), convertStrFloat(number).status().message());
  }
}

// The case "abc" with "XB" shows the order: both parts are bad, yet the unit's error is the one
// returned. Units are matched exactly, so lower case or a blank beside the letter makes them
// unknown.
TEST(ConvertBytes, LogsAnUnknownUnitAndNeverReadsTheNumber) {
  const BytesCase cases[] = {
      {"1.5", "gb", 0}, {"1.5", "", 0}, {"abc", "XB", 0}, {"2", "KiB", 0}, {"2", " K", 0}, {"2", "K ", 0},
  };
  for (const BytesCase& c : cases) {
    common::Result<double> result = 0.0;
    const std::string output = ConsoleOutputOf([&] { result = convertBytes(c.number, c.unit); });
    EXPECT_EQ(output, "[console] - s " + c.number + " , Unit " + c.unit + "\n");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().message(), "unable to determine sting type (B, K, M, G, T)");
  }
}

}  // namespace
}  // namespace sentrova
