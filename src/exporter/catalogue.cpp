/*
 * Builds the fixed table of metric entries and checks its cross-references. BuildCatalogue passes
 * each row through newMetric, and sentrovaServerMetrics keeps the one resulting map for the whole
 * program. Only entry 1 collects; the others reach the scrape function as its secondary entries,
 * so a single pass can fill them all. CheckCatalogue resolves the same numbers and hands the
 * entries found to the export-rule check.
 */
#include "exporter/catalogue.h"

#include <numeric>
#include <string>
#include <utility>

#include "metrics/desc.h"
#include "sentrova/scrape_pass.h"
#include "sentrova/state_export.h"

namespace exporter {
namespace {

constexpr const char* kServerTag = "sentrovaServerMetrics";

// A row of the table. The number becomes the catalogue key that secondary lists refer to, so
// renumbering a row changes which entry they name.
struct Entry {
  int number;
  const char* name;
  const char* help;
  std::vector<std::string> labels;
};

Metrics BuildCatalogue() {
  const std::vector<Entry> entries = {
      {1, "ai_duration", "Duration of Sentrova AI analysis", {"camera", "type", "object", "detail"}},
      {2, "ai_count", "Count of Sentrova AI analysis", {"camera", "type"}},
      {3, "ai_duration_distinct", "Duration of Sentrova AI analysis once", {"camera", "type", "object", "detail"}},
      {4, "ai_restarted", "Times Sentrova restarted Deepstack", {}},
      {5, "ai_timeout", "Count of AI timeouts in current logfile", {}},
      {6, "ai_servererror", "Count of AI server not responding errors in current logfile", {}},
      {7, "ai_notresponding", "Count of AI not responding errors in current logfile", {}},
      {8, "logerror", "Count of unique errors in the logs", {"error"}},
      {9, "logerror_total", "Count all errors in the logs", {}},
      {10, "camera_status", "Status of each camera. 0=up, 1=down", {"camera", "detail"}},
      {11, "triggers", "Count of triggers", {"camera"}},
      {12, "push_notifications", "Count of push notifications sent", {"camera", "status", "detail"}},
      {13, "logwarning", "Count of unique warnings in the logs", {"warning"}},
      {14, "logwarning_total", "Count all warnings in the logs", {}},
      {15, "folder_disk_free", "Free space of the disk the folder is using in bytes", {"folder"}},
      {16, "folder_used", "Percentage of folder bytes used based on limit", {"folder"}},
      {17, "hours_used", "Percentage of folder hours used based on limit", {"folder"}},
      {18, "parse_errors", "Count of unique errors parsing log lines", {"line"}},
      {19, "parse_errors_total", "Count of all the errors parsing log lines", {}},
      {20, "ai_starting", "Count of AI is being started log lines", {}},
      {21, "ai_started", "Count of AI has been started log lines", {}},
      {22, "profile", "Count of activation of profiles", {"profile"}},
      {23, "ai_error", "Count of AI error log lines", {}},
  };
  // 23 rows give 22 numbers, 2 to 23. This relies on the rows being numbered from 1 without gaps.
  std::vector<int> secondary(entries.size() - 1);
  std::iota(secondary.begin(), secondary.end(), 2);

  Metrics catalogue;
  for (const Entry& entry : entries) {
    const CollectBool collect = entry.number == 1 ? CollectBool{{true, secondary}} : CollectBool{{false, std::nullopt}};
    // Every entry gets the same scrape function; the collect flag alone keeps entries 2 to 23 from
    // running it again. emplace keeps the first entry of a number, so a repeated number would drop
    // the later row.
    catalogue.emplace(entry.number, newMetric(entry.name, entry.help, metrics::ValueType::Gauge, entry.labels,
                                              sentrova::Sentrova, collect, kServerTag));
  }
  return catalogue;
}

// Builds the catalogue during program initialisation, before main runs.
[[maybe_unused]] const Metrics& builtAtStartUp = sentrovaServerMetrics();

}  // namespace

MetricInfo newMetric(const std::string& metricName, const std::string& docString, metrics::ValueType t,
                     std::vector<std::string> labels, CollectionFunction f, const CollectBool& collect,
                     const std::string& ServerMetrics) {
  MetricInfo info;
  // The map orders false before true, so the true pair wins when both are present. An empty map
  // leaves both fields as MetricInfo initialises them.
  for (const auto& [flag, numbers] : collect) {
    info.Collect = flag;
    info.SecondaryCollect = numbers;
  }
  // The empty middle part adds nothing to the name: "ai_count" becomes "sentrova_ai_count".
  info.Desc = metrics::NewDesc(metrics::BuildFQName(kNamespace, "", metricName), docString, std::move(labels));
  info.Type = t;
  info.Name = metricName;
  info.Function = std::move(f);
  info.Server = ServerMetrics;
  // Held by shared pointer, so the copies of an entry placed in secondary lists refer to the same
  // vector.
  info.Errors = std::make_shared<const metrics::CounterVec>(
      metrics::CounterOpts{kNamespace, "", "exporter_errors", "sentrova_exporter errors"},
      std::vector<std::string>{"function"});
  info.Timer = scrapeDurationDesc();
  return info;
}

const metrics::DescPtr& scrapeDurationDesc() {
  // Created on first use, so building the catalogue during program initialisation does not depend
  // on the order of other static objects.
  static const metrics::DescPtr desc = metrics::NewDesc(
      metrics::BuildFQName(kNamespace, "", "collector_duration_seconds"), "Collector time duration.", {"collector"});
  return desc;
}

common::Status CheckCatalogue(const Metrics& catalogue) {
  for (const auto& [number, entry] : catalogue) {
    // An entry without a secondary list has nothing to resolve, so a catalogue where no entry
    // collects passes.
    if (!entry.Collect || !entry.SecondaryCollect) continue;
    std::vector<MetricInfo> secMet;
    for (int secondary : *entry.SecondaryCollect) {
      const auto found = catalogue.find(secondary);
      // SecondaryEntries skips an unknown number silently; here it is an error, so a wrong
      // reference shows up before a metric goes missing.
      if (found == catalogue.end()) {
        return common::Status::Error("catalogue entry " + std::to_string(number) + " names entry " +
                                     std::to_string(secondary) + ", which the catalogue does not hold");
      }
      secMet.push_back(found->second);
    }
    if (common::Status checked = sentrova::CheckExportRules(secMet); !checked.ok()) return checked;
  }
  return {};
}

// The first call builds the catalogue; threads that arrive meanwhile wait for it, and later calls
// return the same object.
const Metrics& sentrovaServerMetrics() {
  // Never destroyed: scrape threads may still read it while the process ends.
  static const Metrics& catalogue = *new Metrics(BuildCatalogue());
  return catalogue;
}

}  // namespace exporter
