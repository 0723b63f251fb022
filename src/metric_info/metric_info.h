#pragma once
// One entry of the metric catalogue. The scrape pass receives entries as
// arguments and the catalogue names the scrape pass as their collection
// function, so this record lives in a layer of its own, below both.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metrics/collector.h"
#include "metrics/counter_vec.h"
#include "metrics/desc.h"

namespace metric_info {

struct MetricInfo;

// Sends the samples of one gathering to `ch`, for the entry `m` and its
// secondary entries `secMet`, from the log directory `logpath`.
using CollectionFunction = std::function<void(metrics::MetricSink& ch, const MetricInfo& m,
                                              const std::vector<MetricInfo>& secMet, const std::string& logpath)>;

struct MetricInfo {
  metrics::DescPtr Desc;                                // exposed name, help, variable labels
  metrics::ValueType Type = metrics::ValueType::Gauge;  // type of its samples
  std::string Name;                                     // short name, without the namespace
  bool Collect = false;                                 // the collector runs Function on every gathering
  std::optional<std::vector<int>> SecondaryCollect;     // numbers of the entries handed to Function
  CollectionFunction Function;
  std::string Server;                                 // tag naming the catalogue
  std::shared_ptr<const metrics::CounterVec> Errors;  // exporter errors; never registered
  metrics::DescPtr Timer;                             // collector duration
};

// Catalogue entries by metric number.
using Metrics = std::map<int, MetricInfo>;

}  // namespace metric_info
