#pragma once
// The collector that the endpoint's registry holds: every gathering runs
// the collection function of each collecting catalogue entry, each as a
// task of its own, and returns when all have sent their samples.

#include <memory>
#include <string>
#include <vector>

#include "metric_info/metric_info.h"
#include "metrics/collector.h"

namespace exporter {

using metric_info::CollectionFunction;
using metric_info::MetricInfo;
using metric_info::Metrics;

class ExporterSentrova final : public metrics::Collector {
 public:
  // `catalogue` must outlive the exporter; it is only read.
  ExporterSentrova(const Metrics& catalogue, std::string logpath);

  // Sends the descriptor and the collector-duration descriptor of every
  // entry. The exporter-error descriptor is not announced.
  void Describe(metrics::DescSink& ch) override;

  // Runs the collection function of every entry whose Collect flag is set,
  // with its secondary entries, each as a task of its own on the collection
  // pool (metrics/task_pool.h), and returns when all have finished.
  void Collect(metrics::MetricSink& ch) override;

 private:
  // A collecting entry and its secondary entries, looked up once rather
  // than copied out of the catalogue on every gathering.
  struct Collecting {
    const MetricInfo* entry;
    std::vector<MetricInfo> secondary;
  };

  const Metrics& sentrovaServerMetrics_;
  std::string logpath_;
  std::vector<Collecting> collecting_;
};

std::shared_ptr<ExporterSentrova> NewExporterSentrova(const Metrics& selectedServerMetrics, std::string logpath);

// The secondary entries of `m`, looked up in the program-wide catalogue in
// the order of m.SecondaryCollect; numbers it does not hold are left out.
std::vector<MetricInfo> SecondaryEntries(const MetricInfo& m);

}  // namespace exporter
