// What a scrape shows: the catalogue's families, the samples built from the
// parser state, the exporter-error and collector-duration samples, and the
// failures of a scrape pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exporter/catalogue.h"
#include "support/running_exporter.h"

namespace e2e {
namespace {

using testsupport::ErrorLine;
using testsupport::LogDir;
using testsupport::RunningExporter;
using testsupport::Samples;
using testsupport::Scrape;

// Every append below passes a larger value than the write or append before it on the same file, so
// the time grows together with the contents.
constexpr int64_t kTime = 1700000000;
// The header is a well-formed line that adds nothing to the counts: the values test expects a
// parse error total of 1, and that comes from "2 unparsable" alone.
const char* const kHeader = "0 7/14/2023 3:00:00.000 PM\tServer\tlog opened\n";

// A line of the server with the message `message` from `source`.
std::string Line(const std::string& source, const std::string& message, char severity = '0') {
  // The severity goes through std::string(1, severity) because adding a char to a string literal
  // would move the pointer instead of joining text.
  return std::string(1, severity) + " 7/14/2023 3:00:05.250 PM\t" + source + "\t" + message + "\n";
}

// One line of every kind that the exporter counts.
std::string EveryKindOfLine() {
  // The order matters for Cam1: its MOTION comes before its AI result, so the camera status ends
  // with the detail "object" and not "trigger". The Delete line is spelled out because Line() has
  // a fixed time of its own. The last line has neither a time nor tabs, which makes it the one
  // parse error.
  return Line("AI", "AI: timeout") + Line("AI", "AI has been restarted") + Line("AI", "AI: error 500") +
         Line("AI", "AI: is being started") + Line("AI", "AI: has been started") +
         Line("AI", "DeepStack: Server error 500") + Line("AI", "AI: not responding") + Line("Cam1", "MOTION") +
         Line("Cam1", "Push: Sent to phone") + Line("Cam1", "AI: person:87% [120,45 300,400] 153ms") +
         Line("Cam2", "Signal: network retry") + Line("App", "Current profile: Away") +
         "0 7/14/2023 3:00:00.000 AM\tNew\tDelete: 3 items [50/720 hrs, 100.5G/1.00T, 350.2G free]\n" +
         Line("Cam3", "\t\tNo frames", '1') + ErrorLine("Database down") + "2 unparsable\n";
}

// Compares in both directions: the list of names catches a family that is missing or unexpected,
// and the loop then checks help, type and labels of those that are known.
TEST(ScrapeSamples, CatalogueFamiliesAsScraped) {
  LogDir dir;
  dir.Write("a.log", kHeader, kTime);
  RunningExporter exporter(dir.path());
  dir.Append("a.log", EveryKindOfLine(), kTime + 1);
  const Scrape scrape = exporter.Get();
  ASSERT_EQ(scrape.status, 200);

  // The program's catalogue as the exposition must show it: the family of
  // every entry, and the two that every entry shares. (The golden outputs
  // hold the texts themselves.)
  struct Family {
    std::string help;
    metrics::ValueType type;
    std::set<std::string> labels;
  };
  // Keyed by family name, so entries that share a name collapse into one, and iterating the map
  // yields the names already sorted for the comparison with FamilyNames().
  std::map<std::string, Family> expected;
  // Label names are kept as a set because their order in the descriptor does not matter here.
  const auto expect = [&expected](const metrics::Desc& desc, metrics::ValueType type) {
    expected[desc.fqName()] = {desc.help(), type, {desc.variableLabels().begin(), desc.variableLabels().end()}};
  };
  for (const auto& [number, entry] : exporter::sentrovaServerMetrics()) expect(*entry.Desc, entry.Type);
  // Errors and Timer are the same for every entry, so any entry would do; at() throws if the
  // catalogue has no entry 1.
  const metric_info::MetricInfo& first = exporter::sentrovaServerMetrics().at(1);
  expect(*first.Errors->desc(), metrics::ValueType::Counter);
  expect(*first.Timer, metrics::ValueType::Gauge);
  // The 25 are 23 names from the entries plus the exporter errors and the collector duration. A
  // new family in the catalogue must change this number.
  ASSERT_EQ(expected.size(), 25u);
  std::vector<std::string> names;
  for (const auto& [name, family] : expected) names.push_back(name);
  EXPECT_EQ(scrape.FamilyNames(), names);  // all of them, in name order

  for (const metrics::MetricFamily& family : scrape.families) {
    const auto found = expected.find(family.name);
    // An unknown name has already failed the comparison of names above, which does not stop the
    // test, so it is skipped here and not reported twice.
    if (found == expected.end()) continue;
    SCOPED_TRACE(family.name);
    EXPECT_EQ(family.help, found->second.help);
    EXPECT_EQ(family.type, found->second.type);
    EXPECT_FALSE(family.samples.empty());  // a line of every kind reaches every export rule
    for (const metrics::Sample& sample : family.samples) {
      std::set<std::string> labels;
      for (const metrics::LabelPair& label : sample.labels) labels.emplace(label.name);
      EXPECT_EQ(labels, found->second.labels);
    }
  }
}

TEST(ScrapeSamples, ValuesOfEveryKindOfLine) {
  LogDir dir;
  dir.Write("a.log", kHeader, kTime);
  RunningExporter exporter(dir.path());
  dir.Append("a.log", EveryKindOfLine(), kTime + 1);
  const Scrape scrape = exporter.Get();
  // A key lists the labels of a sample as name=value, sorted by name and joined with commas. Sizes
  // are decimal: 350.2G is 350200000000, and 100.5G of 1.00T is 10.05 percent. 50 of 720 hours is
  // about 6.94 percent. A new kind of line in EveryKindOfLine() needs its row here.
  const std::map<std::string, Samples> expected = {
      {"sentrova_ai_duration", {{"camera=Cam1,detail=87,object=person,type=alert", 153}}},
      {"sentrova_ai_count", {{"camera=Cam1,type=alert", 1}}},
      {"sentrova_ai_duration_distinct", {{"camera=Cam1,detail=87,object=person,type=alert", 153}}},
      {"sentrova_ai_timeout", {{"", 1}}},
      {"sentrova_ai_restarted", {{"", 1}}},
      {"sentrova_ai_error", {{"", 1}}},
      {"sentrova_ai_starting", {{"", 1}}},
      {"sentrova_ai_started", {{"", 1}}},
      {"sentrova_ai_servererror", {{"", 1}}},
      {"sentrova_ai_notresponding", {{"", 1}}},
      {"sentrova_triggers", {{"camera=Cam1", 1}}},
      {"sentrova_push_notifications", {{"camera=Cam1,detail=phone,status=Sent", 1}}},
      {"sentrova_camera_status", {{"camera=Cam1,detail=object", 0}, {"camera=Cam2,detail=network retry", 1}}},
      {"sentrova_profile", {{"profile=Away", 1}}},
      {"sentrova_folder_disk_free", {{"folder=New", 350200000000}}},
      {"sentrova_folder_used", {{"folder=New", 100.5e9 / 1e12 * 100}}},
      {"sentrova_hours_used", {{"folder=New", 50.0 / 720 * 100}}},
      {"sentrova_logwarning", {{"warning=No frames", 1}}},
      {"sentrova_logwarning_total", {{"", 1}}},
      {"sentrova_logerror", {{"error=Database down", 1}}},
      {"sentrova_logerror_total", {{"", 1}}},
      {"sentrova_parse_errors", {{"line=2 unparsable", 1}}},
      {"sentrova_parse_errors_total", {{"", 1}}},
      {"sentrova_exporter_errors", {{"function=Sentrova", 0}}},
  };
  for (const auto& [name, samples] : expected) EXPECT_EQ(scrape.Of(name), samples) << name;
  // The duration differs from run to run, so the test looks for the key and leaves the value open.
  EXPECT_EQ(scrape.Of("sentrova_collector_duration_seconds").count("collector=Sentrova"), 1u);

  // Nothing new: the same values, but parse_errors covers only its own
  // pass and ai_duration_distinct has nothing to show.
  const Scrape again = exporter.Get();
  for (const auto& [name, samples] : expected) {
    if (name == "sentrova_parse_errors") {
      EXPECT_EQ(again.Of(name), (Samples{{"line=", 0}}));
    } else if (name == "sentrova_ai_duration_distinct") {
      EXPECT_EQ(again.Of(name), Samples{});
    } else {
      // The totals come through here as well: sentrova_parse_errors_total stays at 1 although the
      // family with the line itself has gone back to its placeholder. A pass that read the old
      // lines again would show 2.
      EXPECT_EQ(again.Of(name), samples) << name;
    }
  }
}

// With no log file, 15 of the 25 families appear: the 14 listed here and the collector duration.
// The ten that are missing carry a camera, folder or profile label and have no value to show
// before a line names one.
TEST(ScrapeSamples, EmptyStateShowsZerosAndThePlaceholdersOfTheMessageTables) {
  LogDir dir;
  RunningExporter exporter(dir.path());
  const Scrape scrape = exporter.Get();
  const std::map<std::string, Samples> expected = {
      {"sentrova_ai_error", {{"", 0}}},           {"sentrova_ai_notresponding", {{"", 0}}},
      {"sentrova_ai_restarted", {{"", 0}}},       {"sentrova_ai_servererror", {{"", 0}}},
      {"sentrova_ai_started", {{"", 0}}},         {"sentrova_ai_starting", {{"", 0}}},
      {"sentrova_ai_timeout", {{"", 0}}},         {"sentrova_exporter_errors", {{"function=Sentrova", 0}}},
      {"sentrova_logerror", {{"error=", 0}}},     {"sentrova_logerror_total", {{"", 0}}},
      {"sentrova_logwarning", {{"warning=", 0}}}, {"sentrova_logwarning_total", {{"", 0}}},
      {"sentrova_parse_errors", {{"line=", 0}}},  {"sentrova_parse_errors_total", {{"", 0}}},
  };
  std::vector<std::string> names;
  for (const auto& [name, samples] : expected) {
    names.push_back(name);
    EXPECT_EQ(scrape.Of(name), samples) << name;
  }
  names.push_back("sentrova_collector_duration_seconds");
  // The duration's name was added last but belongs between the ai_ names and
  // sentrova_exporter_errors, so the list is sorted to match the order of FamilyNames().
  std::sort(names.begin(), names.end());
  EXPECT_EQ(scrape.FamilyNames(), names);
}

// Three scrapes show the life of a result: new in the first, absent from the distinct family in
// the second while ai_duration keeps it, and replaced in the third after another line.
TEST(ScrapeSamples, AiResultIsDistinctInTheFirstScrapeAfterIt) {
  LogDir dir;
  dir.Write("a.log", kHeader, kTime);
  RunningExporter exporter(dir.path());
  dir.Append("a.log", Line("Cam1", "AI: person:87% [120,45 300,400] 153ms"), kTime + 1);
  const Samples first = {{"camera=Cam1,detail=87,object=person,type=alert", 153}};
  Scrape scrape = exporter.Get();
  EXPECT_EQ(scrape.Of("sentrova_ai_duration_distinct"), first);
  EXPECT_EQ(scrape.Of("sentrova_ai_duration"), first);
  scrape = exporter.Get();
  EXPECT_EQ(scrape.Of("sentrova_ai_duration_distinct"), Samples{});
  EXPECT_EQ(scrape.Of("sentrova_ai_duration"), first);

  // A later result of the camera and type replaces the record; its count goes on.
  dir.Append("a.log", Line("Cam1", "AI: car:54% [1,2 3,4] 200ms"), kTime + 2);
  // The comparison covers the whole family, so it also proves that the series with detail=87 and
  // object=person is gone. Keeping it would leave two series for one camera and type.
  const Samples second = {{"camera=Cam1,detail=54,object=car,type=alert", 200}};
  scrape = exporter.Get();
  EXPECT_EQ(scrape.Of("sentrova_ai_duration_distinct"), second);
  EXPECT_EQ(scrape.Of("sentrova_ai_duration"), second);
  EXPECT_EQ(scrape.Of("sentrova_ai_count"), (Samples{{"camera=Cam1,type=alert", 2}}));
}

// The type must come from the message and not from a search for "alert" in text that includes the
// camera name; such a search would file the canceled result of Gatealert under alert.
TEST(ScrapeSamples, AiResultKeepsTheTypeTheClassifierFound) {
  LogDir dir;
  dir.Write("a.log", kHeader, kTime);
  RunningExporter exporter(dir.path());
  // A camera whose name holds "alert", with a canceled and an alert result.
  dir.Append("a.log",
             Line("Gatealert", "AI: Alert cancelled [nothing found] 95ms") +
                 Line("Gatealert", "AI: person:91% [1,2 3,4] 120ms"),
             kTime + 1);
  const Scrape scrape = exporter.Get();
  ASSERT_EQ(scrape.status, 200) << scrape.body;
  // Both results arrive in one pass and both stay, because records are held per camera and type.
  // The object keeps the log's spelling "cancelled", while the type is written "canceled". The
  // detail is the bracketed text for the canceled result and the percentage for the person.
  EXPECT_EQ(scrape.Of("sentrova_ai_duration"),
            (Samples{{"camera=Gatealert,detail=nothing found,object=cancelled,type=canceled", 95},
                     {"camera=Gatealert,detail=91,object=person,type=alert", 120}}));
  EXPECT_EQ(scrape.Of("sentrova_ai_count"),
            (Samples{{"camera=Gatealert,type=alert", 1}, {"camera=Gatealert,type=canceled", 1}}));
  // This is the first scrape after both results, so the distinct family must hold the same two
  // records as ai_duration.
  EXPECT_EQ(scrape.Of("sentrova_ai_duration_distinct"), scrape.Of("sentrova_ai_duration"));
}

// The steps build on each other: all go to one file and one exporter, with a scrape after each.
// Every expectation is a single sample, so a new event must remove the series with the previous
// detail. The value is 1 for the network retry and returns to 0 once the signal is restored.
TEST(ScrapeSamples, CameraStatusFollowsTheLastEventOfTheCamera) {
  LogDir dir;
  dir.Write("a.log", kHeader, kTime);
  RunningExporter exporter(dir.path());
  const struct {
    std::string line;
    Samples status;
  } steps[] = {
      {Line("Cam1", "MOTION"), {{"camera=Cam1,detail=trigger", 0}}},
      {Line("Cam1", "AI: person:87% [120,45 300,400] 153ms"), {{"camera=Cam1,detail=object", 0}}},
      {Line("Cam1", "Signal: network retry"), {{"camera=Cam1,detail=network retry", 1}}},
      {Line("Cam1", "Signal: restored"), {{"camera=Cam1,detail=restored", 0}}},
  };
  int64_t time = kTime;
  // The time is raised before it is used, so the first append already has kTime + 1, later than
  // the header's.
  for (const auto& step : steps) {
    dir.Append("a.log", step.line, ++time);
    EXPECT_EQ(exporter.Get().Of("sentrova_camera_status"), step.status) << step.line;
  }
}

TEST(ScrapeSamples, DurationThatDoesNotParseIsOneExporterError) {
  LogDir dir;
  dir.Write("a.log", kHeader, kTime);
  RunningExporter exporter(dir.path());
  // The first two results have "ms" with no digits before it, so the number to parse is empty, as
  // the logged message shows. The third is valid and must survive its bad neighbours.
  dir.Append("a.log",
             Line("Cam1", "AI: person:87% [1,2 3,4] ms") + Line("Cam2", "AI: dog:60% [1,2 3,4] ms") +
                 Line("Cam3", "AI: cat:70% [1,2 3,4] 80ms"),
             kTime + 1);
  Scrape scrape = exporter.Get();
  ASSERT_EQ(scrape.status, 200) << scrape.body;
  // Two durations fail, yet the value is 1: it tells that the pass had an error, not how many
  // lines did.
  EXPECT_EQ(scrape.Of("sentrova_exporter_errors"), (Samples{{"function=Sentrova", 1}}));
  EXPECT_EQ(scrape.Of("sentrova_ai_duration"), (Samples{{"camera=Cam3,detail=70,object=cat,type=alert", 80}}));
  // A result with a bad duration leaves no camera status either, so Cam1 and Cam2 are absent.
  EXPECT_EQ(scrape.Of("sentrova_camera_status"), (Samples{{"camera=Cam3,detail=object", 0}}));
  EXPECT_NE(exporter.Output().find("[error] - Sentrova - Error parsing duration float. Err: parsing \"\""),
            std::string::npos)
      << exporter.Output();

  scrape = exporter.Get();
  // The error belongs to the pass that met it; a pass without new lines reports 0 again.
  EXPECT_EQ(scrape.Of("sentrova_exporter_errors"), (Samples{{"function=Sentrova", 0}}));
}

// The directory is named but not created until later. The scrape still answers 200, and even the
// collector duration is left out.
TEST(ScrapeSamples, MissingLogDirectoryShowsOnlyTheExporterError) {
  LogDir parent;
  const std::string logpath = parent.path() + "logs/";
  RunningExporter exporter(logpath);
  const Scrape scrape = exporter.Get();
  ASSERT_EQ(scrape.status, 200);
  EXPECT_EQ(scrape.FamilyNames(), std::vector<std::string>{"sentrova_exporter_errors"});
  EXPECT_EQ(scrape.Of("sentrova_exporter_errors"), (Samples{{"function=Sentrova", 1}}));
  EXPECT_NE(exporter.Output().find("[error] - Sentrova - Error reading sentrova log directory. Error: "),
            std::string::npos)
      << exporter.Output();

  // The directory appears while the exporter runs, so the next pass must recover without a
  // restart, count the line in it and show the collector duration again.
  parent.MakeDirectory("logs", kTime);
  parent.Write("logs/a.log", kHeader + ErrorLine("E2"), kTime);
  const Scrape recovered = exporter.Get();
  EXPECT_EQ(recovered.Of("sentrova_exporter_errors"), (Samples{{"function=Sentrova", 0}}));
  EXPECT_EQ(recovered.Of("sentrova_logerror"), (Samples{{"error=E2", 1}}));
  EXPECT_EQ(recovered.Of("sentrova_collector_duration_seconds").size(), 1u);
}

TEST(ScrapeSamples, ConcurrentScrapesEachGetTheirOwnPass) {
  LogDir dir;
  dir.Write("a.log", kHeader + ErrorLine("E2"), kTime);
  RunningExporter exporter(dir.path());
  std::vector<std::future<Scrape>> scrapes;
  // std::launch::async forces a thread per scrape; the default policy may defer the calls until
  // get() and run them one after another. The lambda holds the exporter by reference, which works
  // because the futures are declared after it and so are destroyed first, waiting for their
  // threads.
  for (int i = 0; i < 4; ++i) scrapes.push_back(std::async(std::launch::async, [&] { return exporter.Get(); }));
  for (auto& future : scrapes) {
    const Scrape scrape = future.get();
    EXPECT_EQ(scrape.status, 200);
    // Whatever the order of the four passes, the line is counted once: a line read by two of them
    // would show 2.
    EXPECT_EQ(scrape.Of("sentrova_logerror"), (Samples{{"error=E2", 1}}));
    EXPECT_EQ(scrape.Of("sentrova_collector_duration_seconds").size(), 1u);
  }
}

}  // namespace
}  // namespace e2e
