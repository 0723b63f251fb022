/*
 * Feeds log lines to findObject and checks everything they did to a ParserState, including the
 * tables that must stay as they were. Most tests give a line and a Change: ExpectLines takes a
 * Snapshot of a populated state, lets the Change edit that copy into the expected outcome, then
 * runs the classifier and compares. AI result lines are checked the other way round: the state
 * must not move, and the returned match carries the camera, object, detail and duration. The
 * remaining tests run sequences of lines on one state, several threads at once, the sample logs,
 * and the white-space normaliser by itself.
 */
#include "sentrova/find_object.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace sentrova {
namespace {

// The state in ordered, comparable form; the AI tables and the resume
// position are reduced to what shows that the classifier leaves them alone.
struct Snapshot {
  // Keyed by the member's name, as Take spells it. A Change that used another spelling would add a
  // new entry here and fail the comparison.
  std::map<std::string, double> counters;
  std::map<std::string, double> triggerCount;
  // Camera, status and detail, in that order. They stay three separate texts, so that a "|" inside
  // one of them cannot make two different pushes look alike.
  std::map<std::tuple<std::string, std::string, std::string>, double> pushCount;
  std::map<std::string, double> errorMetrics;
  std::map<std::string, double> warningMetrics;
  std::map<std::string, double> parseErrors;
  std::map<std::string, double> profileCount;
  std::map<std::string, std::map<std::string, StatusValue>> camerastatus;
  std::map<std::string, std::map<std::string, double>> diskStats;
  // Kept in the tables' own iteration order, not sorted like the maps above. Populate puts a
  // single entry in each of the two AI tables, so the order cannot differ between two snapshots.
  std::vector<std::string> untouched;
};

// Copies a table whose keys convert to std::string and keeps its value type, so it serves both the
// plain counts and the inner camera tables of StatusValue.
template <typename Map>
std::map<std::string, typename Map::mapped_type> Ordered(const Map& m) {
  return {m.begin(), m.end()};
}

// Copies every text out of the state, so a snapshot taken before findObject runs is not changed by
// it. Tables whose outer key is not a plain string are copied entry by entry.
Snapshot Take(const ParserState& s) {
  Snapshot snap;
  snap.counters = {{"timeoutcount", s.timeoutcount},
                   {"restartCount", s.restartCount},
                   {"aiErrorCount", s.aiErrorCount},
                   {"aiRestartingCount", s.aiRestartingCount},
                   {"aiRestartedCount", s.aiRestartedCount},
                   {"servererrorcount", s.servererrorcount},
                   {"notrespondingcount", s.notrespondingcount},
                   {"errorMetricsTotal", s.errorMetricsTotal},
                   {"warningMetricsTotal", s.warningMetricsTotal},
                   {"parseErrorsTotal", s.parseErrorsTotal}};
  snap.triggerCount = Ordered(s.triggerCount);
  for (const auto& [key, count] : s.pushCount)
    snap.pushCount[{key.camera.str(), key.status.str(), key.detail.str()}] = count;
  snap.errorMetrics = Ordered(s.errorMetrics);
  snap.warningMetrics = Ordered(s.warningMetrics);
  snap.parseErrors = Ordered(s.parseErrors);
  snap.profileCount = Ordered(s.profileCount);
  for (const auto& [camera, inner] : s.camerastatus) snap.camerastatus[camera.str()] = Ordered(inner);
  for (const auto& [folder, inner] : s.diskStats) snap.diskStats[folder.str()] = Ordered(inner);
  // The separators "=" and "~" tell the two AI tables apart, so a line that moved from one to the
  // other would show.
  for (const auto& [key, record] : s.aiMetrics) snap.untouched.push_back(key + "=" + record.latest);
  for (const auto& [key, line] : s.latestai) snap.untouched.push_back(key + "~" + line);
  snap.untouched.push_back(s.lastLogFile + "/" + s.lastLogLine);
  return snap;
}

// Uses EXPECT rather than ASSERT so that one run reports every table that differs. Doubles are
// compared exactly, so an expected figure has to come out as the very same double, not a rounded
// one.
void ExpectState(const Snapshot& actual, const Snapshot& expected) {
  EXPECT_EQ(actual.counters, expected.counters);
  EXPECT_EQ(actual.triggerCount, expected.triggerCount);
  EXPECT_EQ(actual.pushCount, expected.pushCount);
  EXPECT_EQ(actual.errorMetrics, expected.errorMetrics);
  EXPECT_EQ(actual.warningMetrics, expected.warningMetrics);
  EXPECT_EQ(actual.parseErrors, expected.parseErrors);
  EXPECT_EQ(actual.profileCount, expected.profileCount);
  EXPECT_EQ(actual.camerastatus, expected.camerastatus);
  EXPECT_EQ(actual.diskStats, expected.diskStats);
  EXPECT_EQ(actual.untouched, expected.untouched);
}

// A state as a running exporter has it: every table holds something.
void Populate(ParserState& s) {
  // The keys are those the cases use, so effects land on existing entries: a trigger for Cam1 must
  // go from 3 to 4, which tells adding apart from setting to 1.
  s.triggerCount["Cam1"] = 3;
  s.pushCount[PushKey{"Cam1", "sent", "phone"}] = 2;
  s.errorMetrics["Database: unable to open"] = 1;
  s.warningMetrics["Disk nearly full"] = 4;
  // Home starts active and Away inactive, so a line that activates Away must also be seen to clear
  // Home.
  s.profileCount = {{"Home", 1}, {"Away", 0}};
  // Starts at 1 with a detail, so a trigger or a restored signal on Cam1 has both values to
  // replace.
  s.camerastatus["Cam1"] = {{"status", 1.0}, {"detail", std::string("network retry")}};
  // None of these figures equals what the storage cases expect, so a figure left over from before
  // would be noticed.
  s.diskStats["New"] = {{"diskfree", 1e9}, {"sizePercent", 20}, {"hourPercent", 30}};
  s.aiMetrics["Cam1alert"] = aidata{"Cam1", 153, "person", 1, "87", "earlier line"};
  s.latestai["Cam1alert"] = "earlier line";
  s.lastLogFile = "20230714_1.txt";
  s.lastLogLine = "earlier line";
}

// Effects, written as changes to the expected snapshot.
using Change = std::function<void(Snapshot&)>;

// Captures the name by value, because the parameter is gone by the time the change is applied. The
// same holds for the builders below.
Change Count(std::string counter) {
  return [counter](Snapshot& s) { s.counters[counter] += 1; };
}
// The key is the whole raw line, tabs and trailing blanks included, and the total rises along with
// it.
Change ParseError(std::string line) {
  return [line](Snapshot& s) {
    s.parseErrors[line] += 1;
    s.counters["parseErrorsTotal"] += 1;
  };
}
// A trigger has two effects: the camera's count rises, and its status is replaced as a whole by 0
// with the detail "trigger".
Change Trigger(std::string camera) {
  return [camera](Snapshot& s) {
    s.triggerCount[camera] += 1;
    s.camerastatus[camera] = {{"status", 0.0}, {"detail", std::string("trigger")}};
  };
}
// Touches nothing but the push table; a push line must leave the camera's status alone.
Change Push(std::string camera, std::string status, std::string detail) {
  return [=](Snapshot& s) { s.pushCount[{camera, status, detail}] += 1; };
}
// Status 0 is a signal that is up, 1 one that is not. Both values are replaced together, so no
// detail of an earlier event remains.
Change Signal(std::string camera, double status, std::string detail) {
  return [=](Snapshot& s) { s.camerastatus[camera] = {{"status", status}, {"detail", detail}}; };
}
// Clears every known profile before setting the new one; in the other order the new one would be
// cleared as well. From Populate's Home 1 and Away 0, "Night mode" leaves three entries, with only
// the last at 1.
Change Profile(std::string profile) {
  return [profile](Snapshot& s) {
    for (auto& [name, active] : s.profileCount) active = 0;
    s.profileCount[profile] = 1;
  };
}
// The total and the entry for the text rise together. Severity, time stamp and source are no part
// of the key.
Change Error(std::string text) {
  return [text](Snapshot& s) {
    s.counters["errorMetricsTotal"] += 1;
    s.errorMetrics[text] += 1;
  };
}
Change Warning(std::string text) {
  return [text](Snapshot& s) {
    s.counters["warningMetricsTotal"] += 1;
    s.warningMetrics[text] += 1;
  };
}
// Leaves the snapshot as taken, so the comparison also proves that the line was not counted as a
// parse error.
const Change kNoEffect = [](Snapshot&) {};

struct LineCase {
  std::string line;
  Change change;
};

// Gives each case a freshly populated state, so cases neither depend on their order nor add up.
void ExpectLines(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    ParserState state;
    Populate(state);
    // Has to be taken before findObject runs, since that changes the state in place.
    Snapshot expected = Take(state);
    c.change(expected);

    const FindObjectResult result = findObject(state, c.line);
    // Holds for lines that took effect, lines without effect and parse errors alike: only a full
    // AI result returns anything.
    EXPECT_TRUE(result.match.empty());
    EXPECT_EQ(result.r, nullptr);
    EXPECT_EQ(result.matchType, "");
    ExpectState(Take(state), expected);
  }
}

TEST(FindObject, CountsAiServerEventsByTheFirstTestThatHolds) {
  // Severity 0, so none of these lines could count as an error or warning by its severity. "AI:
  // error" raises aiErrorCount and leaves errorMetricsTotal alone.
  const std::string t = "0 7/14/2023 3:00:01.017 PM\tAI\t";
  ExpectLines({
      {t + "AI: timeout", Count("timeoutcount")},
      // The timeout test comes first and decides, whatever else the line holds.
      {t + "Cam1 MOTION AI: error Push: AI: timeout", Count("timeoutcount")},
      // A timeout line with a blank after it reaches the AI result patterns,
      // which lose the blank and then find no result.
      {t + "AI: timeout ", ParseError(t + "AI: timeout ")},
      {t + "AI has been restarted", Count("restartCount")},
      {t + "AI: error 500 from server", Count("aiErrorCount")},
      {t + "AI: is being started", Count("aiRestartingCount")},
      {t + "AI is being restarted", Count("aiRestartingCount")},
      {t + "AI: has been started", Count("aiRestartedCount")},
      {t + "AI has been started", Count("aiRestartedCount")},
      {t + "DeepStack: Server error 500", Count("servererrorcount")},
      {t + "AI: not responding", Count("notrespondingcount")},
      // Not at the end: an AI line without a result, which has no effect.
      {t + "AI: not responding.", kNoEffect},
      {"AI: timeout", Count("timeoutcount")},
      {"AI: timeou", ParseError("AI: timeou")},
  });
}

// The camera is the last word before the keyword, with white space between them skipped and any
// path up to the last backslash dropped. The trigger test comes before those for signals, pushes
// and AI results: "PROMOTION_CAM\tSignal: restored" counts a trigger for "PRO" and records no
// signal. With nothing before the keyword, the count goes to the empty name.
TEST(FindObject, CountsTriggersForTheWordBeforeTheKeyword) {
  const std::string t = "0 7/14/2023 3:00:02.250 PM\t";
  ExpectLines({
      {t + "FrontDoor\tMOTION_A", Trigger("FrontDoor")},
      {t + "Cam1\tMOTION", Trigger("Cam1")},
      {t + "Driveway   \tEXTERNAL", Trigger("Driveway")},
      {t + "Porch\tTriggered", Trigger("Porch")},
      {t + "Porch\tRe-triggered", Trigger("Porch")},
      {t + "Home\\Yard\\Cam2\tMOTION_B", Trigger("Cam2")},
      // A keyword inside a word: the camera is what stands before it.
      {"Cam1 AUDIO alarm", Trigger("AU")},
      {t + "PROMOTION_CAM\tSignal: restored", Trigger("PRO")},
      {"Cam1 Push: sent to RADIO", Trigger("RA")},
      {"Cam1 AI: DIO:50% 10ms", Trigger("AI:")},
      // An empty camera column: the word before it, here the half day.
      {"8:15:42.123 PM  MOTION", Trigger("PM")},
      {"MOTION", Trigger("")},
      {"\tEXTERNAL", Trigger("")},
  });
}

// A push needs white space after "Push:", a status, " to " and a detail; a line that lacks one of
// them becomes a parse error. As the division is at the last " to ", "sent to phone to me" gives
// status "sent to phone" and detail "me".
TEST(FindObject, CountsPushNotificationsByCameraStatusAndDetail) {
  const std::string t = "0 7/14/2023 3:00:03.480 PM\t";
  ExpectLines({
      {t + "Cam1\tPush: sent to phone", Push("Cam1", "sent", "phone")},
      {t + "Garage   \tPush:\tqueued\tto\tall devices", Push("Garage", "queued", "all devices")},
      // Status and detail divide at the last " to ".
      {"Cam1 Push: sent to phone to me", Push("Cam1", "sent to phone", "me")},
      {"Home\\Cam1 Push: sent to phone", Push("Cam1", "sent", "phone")},
      // Texts with "|" keep their own places.
      {"A|x Push: y to z", Push("A|x", "y", "z")},
      {"A Push: x|y to z", Push("A", "x|y", "z")},
      {"Cam1 Push: sent", ParseError("Cam1 Push: sent")},
      {"Cam1 Push: sent to ", ParseError("Cam1 Push: sent to ")},
      {"Cam1 Push:sent to phone", ParseError("Cam1 Push:sent to phone")},
  });
}

TEST(FindObject, RecordsSignalChanges) {
  // Starts with a blank so that each case can put its own severity digit in front.
  const std::string t = " 7/14/2023 3:00:04.002 PM\t";
  ExpectLines({
      {"0" + t + "Cam1\tSignal: restored", Signal("Cam1", 0, "restored")},
      {"0" + t + "Garage\tSignal: network retry", Signal("Garage", 1, "network retry")},
      // An error line that is a signal line is no error.
      {"2" + t + "Cam1\tSignal: network retry", Signal("Cam1", 1, "network retry")},
      // A line of severity 4 always means up.
      {"4" + t + "Cam1\tSignal: network retry", Signal("Cam1", 0, "network retry")},
      {"0" + t + "Cam1\tSignal: signal restored after 5s ", Signal("Cam1", 0, "signal restored after 5s ")},
      {"Yard\\Cam3 Signal: lost", Signal("Cam3", 1, "lost")},
      {"Cam1 Signal: ", ParseError("Cam1 Signal: ")},
      {"Cam1 Signal:", ParseError("Cam1 Signal:")},
  });
}

// Only white space, or nothing at all, may stand between "App" and "Current profile:", which is
// why "Application" fails. "Away " with its blank becomes an entry of its own beside "Away", which
// stays at 0.
TEST(FindObject, RecordsTheLastProfileActivated) {
  const std::string t = "0 7/14/2023 6:00:00.000 PM\t";
  ExpectLines({
      {t + "App\tCurrent profile: Away", Profile("Away")},
      {t + "App\tCurrent profile: Night mode", Profile("Night mode")},
      {"App Current profile: Home", Profile("Home")},
      {"AppCurrent profile: Away", Profile("Away")},
      // A trailing blank belongs to the profile name.
      {"App Current profile: Away ", Profile("Away ")},
      {"Application Current profile: Away", ParseError("Application Current profile: Away")},
      {"App Current profile:", ParseError("App Current profile:")},
  });
}

// The line's first character chooses: "2" and "20" are errors, "1" and "11" warnings, but "10" is
// neither, and a leading blank makes " 2" neither. The text starts after the last run of three
// white-space characters, so "first   second   third" counts as "third", and three tabs at the end
// give an empty text. An error or warning without such a run is a parse error.
TEST(FindObject, CountsErrorsAndWarningsByTheTextAfterThreeSpaces) {
  const std::string t = " 7/14/2023 3:10:12.344 PM\t";
  ExpectLines({
      {"2" + t + "Srv   \tDatabase: unable to open", Error("Database: unable to open")},
      {"2" + t + "Srv   \tfirst   second   third", Error("third")},
      {"2" + t + "Cam1\t\t\t", Error("")},
      {"20" + t + "Srv   \tdisk D:\\ not found", Error("disk D:\\ not found")},
      {"2" + t + "Srv\tno run of three", ParseError("2" + t + "Srv\tno run of three")},
      {"2", ParseError("2")},
      {"1" + t + "Srv   \tDisk nearly full", Warning("Disk nearly full")},
      {"11" + t + "Srv   \tClock is off", Warning("Clock is off")},
      {"1" + t + "Srv\tshort", ParseError("1" + t + "Srv\tshort")},
      // Lines of other severities have no effect.
      {"10" + t + "Srv   \tReconnected", kNoEffect},
      {"0" + t + "Srv   \tRecording started", kNoEffect},
      {"4" + t + "Srv   \tRecording resumed", kNoEffect},
      {" 2" + t + "Srv   \tnot an error", kNoEffect},
      {"", kNoEffect},
  });
}

// Storage figures are read only if the line starts with "0" and a blank; "0\t" and "00" have no
// effect. With severity 2 the same text is an ordinary error, keyed by the whole of `d`.
TEST(FindObject, HandsStorageLinesOfSeverityZeroOnly) {
  const std::string d = "Delete: 3 items [50/720 hrs, 100/200G, 150G free]";
  // 50 of 720 hours is about 6.94 percent, 100 of 200G is 50 percent, and G counts as 10^9, so
  // 150G becomes 150e9. The hours are worked out in this order because the comparison is exact.
  const Change stored = [](Snapshot& s) {
    s.diskStats["New"] = {{"diskfree", 150e9}, {"hourPercent", 50.0 / 720 * 100}, {"sizePercent", 50}};
  };
  ExpectLines({
      {"0 7/14/2023 3:00:00.000 AM\tNew\t" + d, stored},
      {"0 3:00:00 AM New " + d, stored},
      {"0\t7/14/2023 3:00:00.000 AM\tNew\t" + d, kNoEffect},
      {"00 7/14/2023 3:00:00.000 AM\tNew\t" + d, kNoEffect},
      {"0 3:00:00 AM New Delete:3 items", kNoEffect},
      {"0 3:00:00 AM New Delete: nothing", ParseError("0 3:00:00 AM New Delete: nothing")},
      {"2 3:00:00 AM New   " + d, Error(d)},
  });
}

// Separates two outcomes: where the short pattern holds, nothing is counted; where it fails too,
// the line is a parse error. The key is the line as it came in, not its normalised form, as
// "Cam1\tAI:" shows by keeping its tab.
TEST(FindObject, LeavesAiLinesWithoutAFullResultAsTheyAre) {
  ExpectLines({
      // No duration yet: the short pattern holds, nothing happens.
      {"Cam1 AI: Alert cancelled [nothing found]", kNoEffect},
      {"Cam1 AI: person:87", kNoEffect},
      {"Cam1 DeepStack: Alert person", kNoEffect},
      // "AI:" must follow white space.
      {"AI: person:87% 100ms", ParseError("AI: person:87% 100ms")},
      {"Cam1AI: person:87% 100ms", ParseError("Cam1AI: person:87% 100ms")},
      {"Cam1 AI: 123", ParseError("Cam1 AI: 123")},
      {"Cam1\tAI:", ParseError("Cam1\tAI:")},
  });
}

struct AiCase {
  std::string line;
  std::string matchType;
  std::string camera;
  std::string object;
  // Without the last percent sign: "person:87%,car:54%" gives the object "person" and the detail
  // "87%,car:54".
  std::string detail;
  // The digits without "ms"; empty if there are none.
  std::string duration;
  std::string whole;  // the whole match
};

// The match starts at the camera, so time stamp, severity and a path such as "Yard\" are no part
// of it. Either spelling, "cancelled" or "canceled", gives the type "canceled", while the object
// keeps the spelling of the line.
TEST(FindObject, ReturnsAiResultsFromTheNormalisedLine) {
  const std::string t = "0 7/14/2023 3:00:05.120 PM\t";
  // Some literals below are split because a hex escape takes in every hex digit that follows:
  // "\xA0AI" would be read as one escape running on into the "A".
  const AiCase cases[] = {
      {"Cam1 AI: person:87% [120,45 300,400] 153ms", "alert", "Cam1", "person", "87", "153",
       "Cam1 AI: person:87% [120,45 300,400] 153ms"},
      {t + "Cam1\t\tAI:  person:87%   [120,45 300,400]\t153ms ", "alert", "Cam1", "person", "87", "153",
       "Cam1 AI: person:87% [120,45 300,400] 153ms"},
      {t + "Cam1\tAI: Alert cancelled [nothing found] 95ms", "canceled", "Cam1", "cancelled", "nothing found", "95",
       "Cam1 AI: Alert cancelled [nothing found] 95ms"},
      {"Cam1 AI: canceled [car] 12ms", "canceled", "Cam1", "canceled", "car", "12", "Cam1 AI: canceled [car] 12ms"},
      {"Cam1 DeepStack: Alert person:91% 210ms", "alert", "Cam1", "person", "91", "210",
       "Cam1 DeepStack: Alert person:91% 210ms"},
      {"Cam1 AI: [Objects] car:66% 88ms", "alert", "Cam1", "car", "66", "88", "Cam1 AI: [Objects] car:66% 88ms"},
      {"Cam1 AI: person:87%,car:54% 200ms", "alert", "Cam1", "person", "87%,car:54", "200",
       "Cam1 AI: person:87%,car:54% 200ms"},
      {"Yard\\Cam3 AI: dog:70% 31ms", "alert", "Cam3", "dog", "70", "31", "Cam3 AI: dog:70% 31ms"},
      // A result word inside the line decides the type, wherever it stands.
      {"cancelled_view AI: person:80% 40ms", "canceled", "cancelled_view", "person", "80", "40",
       "cancelled_view AI: person:80% 40ms"},
      // No digits before "ms": the caller finds the duration empty.
      {"Cam1 AI: person:87% ms", "alert", "Cam1", "person", "87", "", "Cam1 AI: person:87% ms"},
      // Unicode white space counts like blanks and tabs.
      {"Cam1\xC2\xA0"
       "AI:\xE2\x80\x83person:87%\xE3\x80\x80"
       "153ms",
       "alert", "Cam1", "person", "87", "153", "Cam1 AI: person:87% 153ms"},
  };
  for (const AiCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    ParserState state;
    Populate(state);
    const Snapshot before = Take(state);

    const FindObjectResult result = findObject(state, c.line);
    EXPECT_EQ(result.matchType, c.matchType);
    // Must stop the test here, since the next line dereferences the pattern.
    ASSERT_NE(result.r, nullptr);
    // RE2 does not count the whole match as a group, so there is one text more than groups: the
    // whole at index 0, then the groups.
    ASSERT_EQ(result.match.size(), static_cast<size_t>(result.r->NumberOfCapturingGroups()) + 1);
    EXPECT_EQ(result.match[0], c.whole);
    EXPECT_EQ(result.group("camera"), c.camera);
    EXPECT_EQ(result.group("object"), c.object);
    EXPECT_EQ(result.group("detail"), c.detail);
    EXPECT_EQ(result.group("duration"), c.duration);
    // Asking for a group that the pattern does not have gives an empty text.
    EXPECT_EQ(result.group("nonesuch"), "");
    // findObject only reports an AI result; the AI tables must still be as they were.
    ExpectState(Take(state), before);
  }
}

// Starts from an empty state, unlike the tests above, and lets the effects of one line meet those
// of the next.
TEST(FindObject, StateFollowsASequenceOfLines) {
  ParserState state;
  const auto feed = [&](std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) (void)findObject(state, line);
  };

  feed({"App Current profile: Away", "App Current profile: Home"});
  EXPECT_EQ(Ordered(state.profileCount), (std::map<std::string, double>{{"Away", 0}, {"Home", 1}}));
  feed({"App Current profile: Away"});
  EXPECT_EQ(Ordered(state.profileCount), (std::map<std::string, double>{{"Away", 1}, {"Home", 0}}));

  // The signal replaces the status that the trigger set but leaves the trigger count; the trigger
  // after it then replaces the signal's status in turn.
  feed({"Cam1 MOTION", "Cam1 Signal: lost"});
  EXPECT_EQ(state.triggerCount["Cam1"], 1);
  EXPECT_EQ(Ordered(state.camerastatus["Cam1"]),
            (std::map<std::string, StatusValue>{{"status", 1.0}, {"detail", std::string("lost")}}));
  feed({"Cam1 MOTION"});
  EXPECT_EQ(state.triggerCount["Cam1"], 2);
  EXPECT_EQ(Ordered(state.camerastatus["Cam1"]),
            (std::map<std::string, StatusValue>{{"status", 0.0}, {"detail", std::string("trigger")}}));

  // Sources x and y differ, yet both lines count under "Database: busy", because only the text
  // after the three blanks is the key.
  feed({"2 x   Database: busy", "2 y   Database: busy", "2 x   Database: locked"});
  EXPECT_EQ(state.errorMetricsTotal, 3);
  EXPECT_EQ(Ordered(state.errorMetrics),
            (std::map<std::string, double>{{"Database: busy", 2}, {"Database: locked", 1}}));

  // The same bad line twice makes one entry with count 2, not two entries.
  feed({"Cam1 Push: sent", "Cam1 Push: sent"});
  EXPECT_EQ(Ordered(state.parseErrors), (std::map<std::string, double>{{"Cam1 Push: sent", 2}}));
  EXPECT_EQ(state.parseErrorsTotal, 2);
}

TEST(FindObject, ClassifiesOnManyThreadsAtOnce) {
  // Every scrape may run on a thread of its own; the compiled patterns are
  // shared by all of them.
  const std::vector<std::string> lines = {"Cam1 MOTION",
                                          "Cam1 Push: sent to phone",
                                          "Cam1 Signal: lost",
                                          "App Current profile: Away",
                                          "2 x   Database: busy",
                                          "1 x   Disk nearly full",
                                          "0 3:00:00 AM New Delete: 3 items [100/200G, 150G free]",
                                          "Cam1 AI: person:87% 153ms"};
  // Each line takes effect once a round, so after 200 rounds every count must be exactly 200 on
  // each thread.
  constexpr int kThreads = 8;
  // Each thread writes only to its own state and its own element of `results`. Both vectors have
  // their full size before the first thread starts, so neither needs a lock.
  std::vector<ParserState> states(kThreads);
  std::vector<int> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Takes `t` by value: the loop goes on changing its own while the thread runs.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // Only the AI line returns "alert", so this adds 1 a round.
        for (const std::string& line : lines) results[t] += findObject(states[t], line).matchType == "alert";
      }
    });
  }
  // All threads must be joined before their states and results are read below.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], 200);
    EXPECT_EQ(states[t].triggerCount["Cam1"], 200);
    EXPECT_EQ((states[t].pushCount[PushKey{"Cam1", "sent", "phone"}]), 200);
    EXPECT_EQ(states[t].errorMetrics["Database: busy"], 200);
    EXPECT_EQ(states[t].warningMetrics["Disk nearly full"], 200);
    // 100 of 200G; a storage line sets its figure anew, so 200 rounds still give 50 and not a sum.
    EXPECT_EQ(states[t].diskStats["New"]["sizePercent"], 50);
    EXPECT_EQ(states[t].parseErrorsTotal, 0);
  }
}

TEST(FindObject, SampleLogsHoldEveryKindOfLine) {
  // The run command serves examples/logs; whichever of its files is the
  // newest, every metric should have something to show.
  const std::filesystem::path folder = std::filesystem::path(SENTROVA_SOURCE_DIR) / "examples" / "logs";
  // Counted because an empty folder would otherwise pass: no check inside the loop would ever run.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    ++files;
    ParserState state;
    std::set<std::string> resultTypes;
    // Binary, so that line ends arrive the same on every platform; the "\r" of a CRLF end is then
    // taken off by hand. Left on, it would defeat the tests that need their text at the end of the
    // line, such as "AI: timeout".
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    // The first two lines are the header and the first resume marker.
    for (int number = 1; std::getline(in, line); ++number) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (number > 2) resultTypes.insert(std::string(findObject(state, line).matchType));
    }
    // The empty type stands for all the lines that gave no AI result.
    EXPECT_EQ(resultTypes, (std::set<std::string>{"", "alert", "canceled"}));
    for (double counter :
         {state.timeoutcount, state.restartCount, state.aiErrorCount, state.aiRestartingCount, state.aiRestartedCount,
          state.servererrorcount, state.notrespondingcount, state.errorMetricsTotal, state.warningMetricsTotal}) {
      EXPECT_GT(counter, 0);
    }
    EXPECT_FALSE(state.triggerCount.empty() || state.pushCount.empty() || state.errorMetrics.empty() ||
                 state.warningMetrics.empty() || state.profileCount.empty());
    std::set<double> statuses;
    // std::get throws if "status" does not hold a number, which fails the test as well.
    for (auto& [camera, inner] : state.camerastatus) statuses.insert(std::get<double>(inner["status"]));
    // Needs at least one camera that ends with its signal up and one that ends with it down.
    EXPECT_EQ(statuses, (std::set<double>{0, 1}));
    bool withHours = false, withoutHours = false;
    // The conditional picks which of the two flags to set. A folder has "hourPercent" only if a
    // line gave its hours, and the samples must show both kinds.
    for (auto& [name, figures] : state.diskStats) (figures.count("hourPercent") ? withHours : withoutHours) = true;
    EXPECT_TRUE(withHours && withoutHours);
  }
  EXPECT_GE(files, 2);
}

struct SpaceCase {
  std::string input;
  std::string joined;
};

// Leading and trailing white space goes, and each inner run becomes one blank. Bytes that merely
// resemble a space character must pass through unchanged, or names in other scripts would be
// damaged.
TEST(NormaliseWhiteSpace, JoinsWordsWithSingleBlanks) {
  const SpaceCase cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"a", "a"},
      {"  a \t b\r\n", "a b"},
      {"a\v\fb", "a b"},
      {"Cam1\t\tAI:  person", "Cam1 AI: person"},
      // Not white space: zero-width space, Mongolian vowel separator,
      // byte-order mark, a lone C2 byte pair that is no space.
      {"a\xE2\x80\x8B"
       "b",
       "a\xE2\x80\x8B"
       "b"},
      {"a\xE1\xA0\x8E"
       "b",
       "a\xE1\xA0\x8E"
       "b"},
      {"a\xEF\xBB\xBF"
       "b",
       "a\xEF\xBB\xBF"
       "b"},
      {"\xC2\xA9 caf\xC3\xA9", "\xC2\xA9 caf\xC3\xA9"},
  };
  // Reusing it shows that nothing of a longer text before it is left in a shorter result.
  std::string buffer;  // one for all, as the classifier uses it
  for (const SpaceCase& c : cases) {
    EXPECT_EQ(NormaliseWhiteSpace(c.input, buffer), c.joined) << testing::PrintToString(c.input);
  }

  // Every white-space character of Unicode outside ASCII.
  const char* spaces[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                          "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                          "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                          "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const std::string space : spaces) {
    std::string freshBuffer;
    // Puts the character at the start, doubled in the middle and at the end, so that trimming and
    // joining are both tested for it.
    EXPECT_EQ(NormaliseWhiteSpace(space + "a" + space + space + "b" + space, freshBuffer), "a b")
        << testing::PrintToString(space);
  }
}

}  // namespace
}  // namespace sentrova
