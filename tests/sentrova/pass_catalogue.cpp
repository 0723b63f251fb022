/*
 * Builds a fresh set of metric entries for tests on each call: one primary entry and a vector of
 * secondary ones. A helper turns a name and its labels into an entry, and the primary entry then
 * gets an error counter and a timer description on top.
 */
#include "sentrova/pass_catalogue.h"

#include <memory>
#include <string>
#include <utility>

#include "metrics/counter_vec.h"

namespace sentrova::testing_support {

namespace {

// The entry keeps the bare name while its description gets the prefixed one: "ai_count" is
// described as "sentrova_ai_count". All entries share one help text.
metric_info::MetricInfo Entry(const std::string& name, std::vector<std::string> labels) {
  metric_info::MetricInfo entry;
  entry.Name = name;
  entry.Desc = metrics::NewDesc("sentrova_" + name, "help", std::move(labels));
  return entry;
}

}  // namespace

Catalogue MakeCatalogue() {
  Catalogue catalogue{Entry("ai_duration", {"camera", "type", "object", "detail"}), {}};
  // Set on the primary entry alone; the secondary entries keep whatever these fields hold by
  // default.
  catalogue.primary.Errors = std::make_shared<const metrics::CounterVec>(
      metrics::CounterOpts{"sentrova", "exporter", "errors", "errors"}, std::vector<std::string>{"function"});
  catalogue.primary.Timer = metrics::NewDesc("sentrova_collector_duration_seconds", "duration", {"collector"});
  // The order of this table becomes the order of the secondary vector.
  const std::vector<std::pair<const char*, std::vector<std::string>>> entries = {
      {"ai_count", {"camera", "type"}},
      {"ai_duration_distinct", {"camera", "type", "object", "detail"}},
      {"ai_restarted", {}},
      {"ai_timeout", {}},
      {"ai_servererror", {}},
      {"ai_notresponding", {}},
      {"logerror", {"error"}},
      {"logerror_total", {}},
      {"camera_status", {"camera", "detail"}},
      {"triggers", {"camera"}},
      {"push_notifications", {"camera", "status", "detail"}},
      {"logwarning", {"warning"}},
      {"logwarning_total", {}},
      {"folder_disk_free", {"folder"}},
      {"folder_used", {"folder"}},
      {"hours_used", {"folder"}},
      {"parse_errors", {"line"}},
      {"parse_errors_total", {}},
      {"ai_starting", {}},
      {"ai_started", {}},
      {"profile", {"profile"}},
      {"ai_error", {}},
  };
  for (const auto& [name, labels] : entries) catalogue.secondary.push_back(Entry(name, labels));
  return catalogue;
}

}  // namespace sentrova::testing_support
