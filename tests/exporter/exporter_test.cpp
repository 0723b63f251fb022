// What the catalogue guarantees the exposition and the scrape pass, and the
// collector's fan-out: which entries run, with which secondary entries, and
// what Describe announces.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exporter/catalogue.h"
#include "exporter/exporter_sentrova.h"
#include "metrics/registry.h"
#include "sentrova/scrape_pass.h"

namespace exporter {
namespace {

// Prometheus's data model, and our convention of lower snake case for short
// names and labels: a short name behind the namespace makes a valid
// metric name, and no label name is one of the reserved "__" ones.
const re2::RE2 kMetricName("[a-zA-Z_:][a-zA-Z0-9_:]*");
const re2::RE2 kLabelName("[a-zA-Z_][a-zA-Z0-9_]*");
const re2::RE2 kSnakeCase("[a-z][a-z0-9]*(_[a-z0-9]+)*");

// What the exposition needs of a family: a valid name in our namespace, a
// help text, valid label names, each once.
void ExpectServable(const metrics::Desc& desc) {
  SCOPED_TRACE(desc.fqName());
  EXPECT_TRUE(desc.status().ok()) << desc.status().message();
  EXPECT_TRUE(re2::RE2::FullMatch(desc.fqName(), kMetricName));
  EXPECT_TRUE(desc.fqName().starts_with(std::string(kNamespace) + "_"));
  EXPECT_FALSE(desc.help().empty());
  std::set<std::string> labels;
  for (const std::string& label : desc.variableLabels()) {
    EXPECT_TRUE(re2::RE2::FullMatch(label, kLabelName) && re2::RE2::FullMatch(label, kSnakeCase)) << label;
    EXPECT_TRUE(labels.insert(label).second) << label << " twice";
  }
}

TEST(Catalogue, HoldsEntriesOneTo23AndEntryOneCollectsTheScrapePassOverTheOthers) {
  const Metrics& catalogue = sentrovaServerMetrics();
  std::vector<int> numbers;
  for (const auto& [number, entry] : catalogue) numbers.push_back(number);
  std::vector<int> oneTo23(23);
  std::iota(oneTo23.begin(), oneTo23.end(), 1);
  EXPECT_EQ(numbers, oneTo23);

  for (const auto& [number, entry] : catalogue) {
    SCOPED_TRACE(number);
    EXPECT_EQ(entry.Collect, number == 1);
    if (number == 1) {
      EXPECT_EQ(entry.SecondaryCollect, std::vector<int>(oneTo23.begin() + 1, oneTo23.end()));
    } else {
      EXPECT_FALSE(entry.SecondaryCollect.has_value());
    }
    EXPECT_TRUE(entry.Function);
  }
  using Pass = decltype(&sentrova::Sentrova);
  const Pass* pass = catalogue.at(1).Function.target<Pass>();
  EXPECT_TRUE(pass != nullptr && *pass == &sentrova::Sentrova);
}

// Each entry is a gauge family that the exposition can serve under a name
// of its own, with the two families that every entry shares beside it.
TEST(Catalogue, EveryEntryIsAServableGaugeFamilyWithTheSharedErrorAndDurationFamilies) {
  std::set<std::string> names;
  std::set<const metrics::CounterVec*> errorVectors;
  for (const auto& [number, entry] : sentrovaServerMetrics()) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(entry.Desc && entry.Errors && entry.Timer);
    ExpectServable(*entry.Desc);
    EXPECT_TRUE(re2::RE2::FullMatch(entry.Name, kSnakeCase)) << entry.Name;
    EXPECT_EQ(entry.Desc->fqName(), std::string(kNamespace) + "_" + entry.Name);
    EXPECT_TRUE(names.insert(entry.Desc->fqName()).second) << entry.Desc->fqName() << " twice";
    EXPECT_EQ(entry.Type, metrics::ValueType::Gauge);
    EXPECT_EQ(entry.Server, "sentrovaServerMetrics");

    // The pass sends its error sample on the entry's own vector, never
    // registered, and its duration sample on the shared descriptor.
    errorVectors.insert(entry.Errors.get());
    EXPECT_EQ(entry.Errors->desc()->fqName(), "sentrova_exporter_errors");
    EXPECT_EQ(entry.Errors->desc()->variableLabels(), std::vector<std::string>{"function"});
    EXPECT_EQ(entry.Timer, scrapeDurationDesc());
  }
  EXPECT_EQ(errorVectors.size(), 23u);  // one vector of its own per entry
  const metrics::Desc& errors = *sentrovaServerMetrics().at(1).Errors->desc();
  ExpectServable(errors);
  ExpectServable(*scrapeDurationDesc());
  EXPECT_EQ(scrapeDurationDesc()->fqName(), "sentrova_collector_duration_seconds");
  EXPECT_EQ(scrapeDurationDesc()->variableLabels(), std::vector<std::string>{"collector"});
  for (const std::string& shared : {errors.fqName(), scrapeDurationDesc()->fqName()}) {
    EXPECT_TRUE(names.insert(shared).second) << shared << " is also a catalogue entry";
  }
}

// Every secondary entry has its export rule and every rule its entry, which
// entry 1 reaches: no entry is left without samples, no rule unused.
TEST(Catalogue, CheckAtStartHoldsTheCatalogueToItsSecondaryEntriesAndExportRules) {
  const common::Status checked = CheckCatalogue(sentrovaServerMetrics());
  EXPECT_TRUE(checked.ok()) << checked.message();

  Metrics withoutEntry = sentrovaServerMetrics();
  withoutEntry.erase(17);
  EXPECT_EQ(CheckCatalogue(withoutEntry).message(),
            "catalogue entry 1 names entry 17, which the catalogue does not hold");
  Metrics renamed = sentrovaServerMetrics();
  renamed.at(17).Name = "hours_free";
  EXPECT_EQ(CheckCatalogue(renamed).message(), "the catalogue entry hours_free has no export rule");
  Metrics unreached = sentrovaServerMetrics();
  std::erase(*unreached.at(1).SecondaryCollect, 17);
  EXPECT_EQ(CheckCatalogue(unreached).message(), "the export rule hours_used has no catalogue entry");
}

TEST(Catalogue, NewMetricTakesTheLastPairOfItsCollectMap) {
  // Both keys are given, and the pair for true decides: Collect becomes true and the secondary
  // list is {7}.
  const MetricInfo info = newMetric("x_y", "help of x", metrics::ValueType::Counter, {"a", "b"}, nullptr,
                                    CollectBool{{false, std::nullopt}, {true, std::vector<int>{7}}}, "tag");
  EXPECT_TRUE(info.Collect);
  EXPECT_EQ(info.SecondaryCollect, std::vector<int>{7});
  EXPECT_EQ(info.Desc->fqName(), "sentrova_x_y");
  EXPECT_EQ(info.Desc->help(), "help of x");
  EXPECT_EQ(info.Desc->variableLabels(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(info.Type, metrics::ValueType::Counter);
  EXPECT_EQ(info.Server, "tag");
}

// Keeps every description it is sent, repeats included, so the number of sends can be told apart
// from the number of distinct names.
class CountingDescSink final : public metrics::DescSink {
 public:
  void Send(metrics::DescPtr desc) override { descs.push_back(std::move(desc)); }
  std::vector<metrics::DescPtr> descs;
};

TEST(ExporterSentrova, DescribeAnnouncesEachEntryAndItsTimerButNoErrorCounter) {
  auto exporter = NewExporterSentrova(sentrovaServerMetrics(), "/nowhere/");
  CountingDescSink sink;
  exporter->Describe(sink);
  // Each of the 23 entries sends its own description and the timer's: 23 * 2 = 46 sends. The timer
  // is the same for all of them, so the distinct names are 23 + 1 = 24.
  ASSERT_EQ(sink.descs.size(), 46u);
  std::set<std::string> names;
  for (const metrics::DescPtr& desc : sink.descs) names.insert(desc->fqName());
  EXPECT_EQ(names.size(), 24u);
  EXPECT_EQ(names.count("sentrova_collector_duration_seconds"), 1u);
  EXPECT_EQ(names.count("sentrova_exporter_errors"), 0u);

  // The registry has to accept a collector that announces the same timer description many times
  // over.
  metrics::Registry registry;
  EXPECT_TRUE(registry.Register(exporter).ok());
}

// Drops every metric; the test looks at the recorded calls instead.
class NullSink final : public metrics::MetricSink {
 public:
  void Send(metrics::Metric) override {}
};

TEST(ExporterSentrova, CollectRunsEveryCollectingEntryOnceWithItsSecondaryEntries) {
  struct Call {
    std::string entry;
    std::vector<std::string> secondary;
    std::string logpath;
    bool concurrent;  // the other entry had started before this one ended
  };
  std::mutex mutex;
  std::vector<Call> calls;
  std::atomic<int> started = 0;
  // Serves all three entries. A call waits until a second one has started, or for ten seconds.
  // Were the entries run one after the other, the first would time out with started at 1 and
  // record concurrent as false, so the test fails instead of hanging.
  const CollectionFunction record = [&](metrics::MetricSink&, const MetricInfo& m,
                                        const std::vector<MetricInfo>& secMet, const std::string& logpath) {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    Call call{m.Name, {}, logpath, started == 2};
    for (const MetricInfo& entry : secMet) call.secondary.push_back(entry.Name);
    // The calls overlap, so the list needs the lock. The test later reads it without one, which
    // relies on Collect returning only after its entries have finished.
    std::lock_guard lock(mutex);
    calls.push_back(call);
  };
  // Secondary entries are looked up in the program-wide catalogue.
  Metrics catalogue = {
      {1, newMetric("first", "h", metrics::ValueType::Gauge, {}, record, {{true, std::vector<int>{5, 2}}}, "t")},
      {2, newMetric("second", "h", metrics::ValueType::Gauge, {}, record, {{false, std::nullopt}}, "t")},
      {3, newMetric("third", "h", metrics::ValueType::Gauge, {}, record, {{true, std::nullopt}}, "t")},
  };
  auto exporter = NewExporterSentrova(catalogue, "/logs/");
  NullSink sink;
  exporter->Collect(sink);

  // Entries 1 and 3 collect and entry 2 does not, which makes two calls.
  ASSERT_EQ(calls.size(), 2u);
  std::map<std::string, Call> byEntry;
  // Looked up by name, because concurrent calls can end in either order.
  for (const Call& call : calls) byEntry[call.entry] = call;
  // The list {5, 2} keeps its given order and is not sorted. The names show where the lookup goes:
  // the local map calls its entry 2 "second" and has no entry 5.
  EXPECT_EQ(byEntry["first"].secondary, (std::vector<std::string>{"ai_timeout", "ai_count"}));
  // Collecting without a list hands the function an empty vector.
  EXPECT_EQ(byEntry["third"].secondary, std::vector<std::string>{});
  for (const Call& call : calls) {
    EXPECT_EQ(call.logpath, "/logs/");
    EXPECT_TRUE(call.concurrent) << call.entry;
  }
}

}  // namespace
}  // namespace exporter
