/*
 * Feeds single log lines to findDiskStats and compares the disk table, the parse-error counters
 * and the text on standard output with what each line should cause. The table-driven tests give
 * each line a new ParserState seeded by Earlier(), so a case shows both what the line stores and
 * what it leaves alone. Ordered turns the table into nested std::map objects that can be compared
 * as a whole. The last two tests build up one state over several lines instead, for divisions by
 * zero and for lines that fit no layout.
 */
#include "sentrova/disk_stats.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "sentrova/console_output.h"

namespace sentrova {
namespace {

using testing_support::ConsoleOutputOf;
using Folders = std::map<std::string, std::map<std::string, double>>;

// Expected outputs are matched character for character, so this text has to be spelled exactly as
// the code under test prints it.
const std::string kUnknownUnit = "unable to determine sting type (B, K, M, G, T)";

// Rebuilds both levels as std::map with plain string keys, so that equality does not depend on the
// order in which the source table is iterated.
Folders Ordered(const DiskStatsMap& m) {
  Folders folders;
  for (const auto& [folder, inner] : m) folders[folder.str()] = {inner.begin(), inner.end()};
  return folders;
}

// Folders as an earlier line left them.
DiskStatsMap Earlier() {
  // The six values all differ, so a figure stored under the wrong key or in the wrong folder shows
  // up in the comparison.
  return {{"New", {{"diskfree", 1}, {"sizePercent", 2}, {"hourPercent", 3}}},
          {"Stored", {{"diskfree", 4}, {"sizePercent", 5}, {"hourPercent", 12.5}}}};
}

// The test of failing figures leaves `after` empty and compares with Earlier() instead, because
// there no line may change the table.
struct DiskCase {
  std::string line;
  Folders after;       // diskStats after the line
  std::string output;  // standard output, time stamps taken off
};

TEST(FindDiskStats, StoresTheFiguresOfEachLayout) {
  const auto earlier = Ordered(Earlier());
  // Replaces the folder's figures as a whole and merges nothing: a figure expected to survive from
  // Earlier(), such as the 12.5 of "Stored", must be listed again. Each call starts from a new
  // copy, so cases do not affect each other.
  const auto with = [&](const std::string& folder, std::map<std::string, double> figures) {
    Folders folders = earlier;
    folders[folder] = std::move(figures);
    return folders;
  };
  // Units step by 1000, not 1024: 350.2G is 350200000000, and 100.5G of 1.00T is 100.5e9 / 1e12 *
  // 100 = 10.05 percent. Hours work alike: 50/720 * 100 = 6.94. A share may pass 100, as 2.5M of
  // 10KB gives 25000.
  const DiskCase cases[] = {
      {"0 3:00:00 AM New Delete: 3 items [50/720 hrs, 100.5G/1.00T, 350.2G free]",
       with("New", {{"diskfree", 350200000000}, {"hourPercent", 6.944444444444445}, {"sizePercent", 10.05}}), ""},
      {"0 7/14/2023 3:00:00.000 AM\tNew\tDelete: 3 items [50/720 hrs, 100.5G/1.00T, 350.2G free]",
       with("New", {{"diskfree", 350200000000}, {"hourPercent", 6.944444444444445}, {"sizePercent", 10.05}}), ""},
      // A folder name may hold blanks; a used size without a unit takes
      // the unit of the limit.
      {"0 3:00:00 AM Stored clips Delete: 3 items [50/720 hrs, 100/200G, 150G free]",
       with("Stored clips", {{"diskfree", 150000000000}, {"hourPercent", 6.944444444444445}, {"sizePercent", 50}}), ""},
      {"0 3:00:00 PM Cam 1 Delete: 12 items [5/24 hrs, 2.5M/10KB, 1B free]",
       with("Cam 1", {{"diskfree", 1}, {"hourPercent", 5.0 / 24 * 100}, {"sizePercent", 25000}}), ""},
      // Without hour figures the hour share of an earlier line remains.
      {"0 3:00:00 AM Stored Delete: 3 items [100.5G/1.00T, 350.2G free]",
       with("Stored", {{"diskfree", 350200000000}, {"sizePercent", 10.05}, {"hourPercent", 12.5}}), ""},
      {"0 3:00:00 AM Stored Delete: 3 items 100/200G, 150G free",
       with("Stored", {{"diskfree", 150000000000}, {"sizePercent", 50}, {"hourPercent", 12.5}}), ""},
      {"0 3:00:00 AM Fresh Delete: 3 items [100.5G/1.00T, 350.2G free]",
       with("Fresh", {{"diskfree", 350200000000}, {"sizePercent", 10.05}}), ""},
      // No figures at all.
      {"0 3:00:00 AM New Delete: 3 items 1.20G", earlier, ""},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParserState state;
    state.diskStats = Earlier();
    EXPECT_EQ(ConsoleOutputOf([&] { findDiskStats(state, c.line); }), c.output);
    EXPECT_EQ(Ordered(state.diskStats), c.after);
    // The line without figures is checked here too: it changes nothing but still counts as a known
    // layout, unlike the lines of the last test.
    EXPECT_TRUE(state.parseErrors.empty());
    EXPECT_EQ(state.parseErrorsTotal, 0);
  }
}

TEST(FindDiskStats, LogsAFigureThatDoesNotConvertAndChangesNothing) {
  // Four hundred nines are well-formed digits but lie beyond the largest double, about 1.8e308, so
  // the conversion reports a range error and not a syntax error.
  const std::string big(400, '9');
  const std::string withoutHoursUsed = "0 3:00:00 AM Stored Delete: 3 items [100.55G/1.00T, 350.2G free]";
  const std::string withoutHoursUsedInLimitUnit = "0 3:00:00 AM Stored Delete: 3 items [" + big + "/200G, 150G free]";
  // Each line holds one figure that cannot be converted, so the message names the step that
  // stopped. The "New" lines carry hour figures and the "Stored" lines do not, which leads to
  // differently worded messages for the used size.
  const DiskCase cases[] = {
      {"0 3:00:00 AM New Delete: 3 items [/720 hrs, 100/200G, 150G free]",
       {},
       "[console] - Unable to convert hoursused string to float: \nparsing \"\" as a number: invalid syntax\n"},
      {"0 3:00:00 AM New Delete: 3 items [50/ hrs, 100/200G, 150G free]",
       {},
       "[console] - Unable to convert hourstotal string to float: \nparsing \"\" as a number: invalid syntax\n"},
      {"0 3:00:00 AM New Delete: 3 items [50/720 hrs, 100/200X, 150G free]",
       {},
       "[console] - s 200 , Unit X\n[console] - Unable to get convert sizelimit Error: \n" + kUnknownUnit + "\n"},
      {"0 3:00:00 AM New Delete: 3 items [50/720 hrs, 100/1.2.3G, 150G free]",
       {},
       "[console] - Unable to get convert sizelimit Error: \nparsing \"1.2.3\" as a number: invalid syntax\n"},
      {"0 3:00:00 AM New Delete: 3 items [50/720 hrs, 100/200G, 150X free]",
       {},
       "[console] - s 150 , Unit X\n[console] - Unable to get convert diskfree Error: \n" + kUnknownUnit + "\n"},
      {"0 3:00:00 AM New Delete: 3 items [50/720 hrs, 1.2.3G/1.00T, 350.2G free]",
       {},
       "[console] - Unable to get convert sizeused sizeusedMatch/sizeunitMatch Error: \n"
       "parsing \"1.2.3\" as a number: invalid syntax\n"},
      {"0 3:00:00 AM New Delete: 3 items [50/720 hrs, 1.2.3/200G, 150G free]",
       {},
       "[console] - Unable to get convert sizeused sizeusedMatch/sizelimitunitMatch Error: \n"
       "parsing \"1.2.3\" as a number: invalid syntax\n"},
      {"0 3:00:00 AM Stored Delete: 3 items [100G/1.00X, 350.2G free]",
       {},
       "[console] - s 1.00 , Unit X\n[console] - Unable to get convert sizelimit Error: \n" + kUnknownUnit + "\n"},
      {"0 3:00:00 AM Stored Delete: 3 items [100G/1.00T, 350.2X free]",
       {},
       "[console] - s 350.2 , Unit X\n[console] - Unable to get convert diskfree Error: \n" + kUnknownUnit + "\n"},
      // Only a failing used size without hour figures shows the line itself,
      // ahead of the message. The layout reads 100.5 with the unit 5G here.
      {withoutHoursUsed,
       {},
       "[console] - s 100.5 , Unit 5G\n" + withoutHoursUsed +
           "\n[console] - Unable to get convert sizeused sizeusedMatch1/sizeunitMatch1 Error: \n" + kUnknownUnit +
           "\n"},
      {withoutHoursUsedInLimitUnit,
       {},
       withoutHoursUsedInLimitUnit +
           "\n[console] - Unable to get convert sizeused Match1/sizelimitunitMatch1 Error: \n" + "parsing \"" + big +
           "\" as a number: value out of range\n"},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParserState state;
    state.diskStats = Earlier();
    EXPECT_EQ(ConsoleOutputOf([&] { findDiskStats(state, c.line); }), c.output);
    // Nothing is stored in part. With "50/720 hrs" readable but "150X free" not, the hour share of
    // "New" stays at 3.
    EXPECT_EQ(Ordered(state.diskStats), Ordered(Earlier()));
    EXPECT_TRUE(state.parseErrors.empty());
    EXPECT_EQ(state.parseErrorsTotal, 0);
  }
}

TEST(FindDiskStats, StoresInfiniteAndUndefinedSharesAsTheyCome) {
  ParserState state;
  // Floating-point division by zero does not trap: 50/0 gives infinity, which is stored like any
  // other share, and the other two figures are unaffected.
  findDiskStats(state, "0 3:00:00 AM New Delete: 3 items [50/0 hrs, 100/200G, 150G free]");
  EXPECT_EQ(state.diskStats["New"]["hourPercent"], std::numeric_limits<double>::infinity());
  EXPECT_EQ(state.diskStats["New"]["sizePercent"], 50);
  EXPECT_EQ(state.diskStats["New"]["diskfree"], 150e9);

  findDiskStats(state, "0 3:00:00 AM New Delete: 3 items [0/0 hrs, 0/0G, 150G free]");
  // NaN compares unequal even to itself, so EXPECT_EQ cannot be used here. The same folder held
  // infinity and 50 before, which shows that both were overwritten.
  EXPECT_TRUE(std::isnan(state.diskStats["New"]["hourPercent"]));
  EXPECT_TRUE(std::isnan(state.diskStats["New"]["sizePercent"]));

  // The layout without hour figures divides in the same way, so a limit of 0G gives infinity here
  // as well.
  findDiskStats(state, "0 3:00:00 AM Old Delete: 3 items [5G/0G, 150G free]");
  EXPECT_EQ(state.diskStats["Old"]["sizePercent"], std::numeric_limits<double>::infinity());
}

TEST(FindDiskStats, CountsALineOfNoKnownLayoutAsAParseError) {
  ParserState state;
  const std::string line = "0 3:00:00 AM New Delete: nothing";
  EXPECT_EQ(ConsoleOutputOf([&] {
              findDiskStats(state, line);
              findDiskStats(state, line);
              // Without a time and a folder name this line fits no layout, although its ending is
              // the one accepted in the first test.
              findDiskStats(state, "0 Delete: 3 items 1.20G");
            }),
            "");
  // The whole line is the key, so the repeated line is counted as 2 under one entry while the
  // total adds up to 2 + 1 = 3. The extra parentheses keep the commas of the braces from splitting
  // the macro's arguments.
  EXPECT_EQ(state.parseErrors, (CounterMap{{line, 2}, {"0 Delete: 3 items 1.20G", 1}}));
  EXPECT_EQ(state.parseErrorsTotal, 3);
  EXPECT_TRUE(state.diskStats.empty());
}

}  // namespace
}  // namespace sentrova
