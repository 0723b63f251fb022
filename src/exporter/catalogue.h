#pragma once
// The fixed catalogue of the 23 metrics that the exporter serves.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "metric_info/metric_info.h"

namespace exporter {

using metric_info::CollectionFunction;
using metric_info::MetricInfo;
using metric_info::Metrics;

// The first part of every exposed name.
inline constexpr const char* kNamespace = "sentrova";

// An entry's collect flag and the numbers of its secondary entries, as one
// pair; newMetric takes the last pair of the map.
using CollectBool = std::map<bool, std::optional<std::vector<int>>>;

// A catalogue entry named kNamespace + "_" + metricName, with its own
// exporter-error vector ("sentrova_exporter_errors", label "function") and
// the shared collector-duration descriptor.
MetricInfo newMetric(const std::string& metricName, const std::string& docString, metrics::ValueType t,
                     std::vector<std::string> labels, CollectionFunction f, const CollectBool& collect,
                     const std::string& ServerMetrics);

// "sentrova_collector_duration_seconds", label "collector".
const metrics::DescPtr& scrapeDurationDesc();

// Entries 1 to 23, built once during program initialisation and never
// changed: entry 1 collects, with 2 to 23 as its secondary entries.
const Metrics& sentrovaServerMetrics();

// Fails with a clear message unless `catalogue` holds every secondary entry
// that a collecting entry names, and those entries and the scrape pass's
// export rules match one to one. The program checks sentrovaServerMetrics
// with it before anything else.
common::Status CheckCatalogue(const Metrics& catalogue);

}  // namespace exporter
