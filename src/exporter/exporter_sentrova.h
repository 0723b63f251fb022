#pragma once
// The collector that the endpoint's registry holds: every gathering runs
// the collection function of each collecting catalogue entry, each as a
// task of its own, and returns when all have sent their samples.

#include <memory>
#include <string>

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

  // Runs CollectMetrics for every entry whose Collect flag is set, each as
  // a task of its own on the collection pool (metrics/task_pool.h), and
  // returns when all have finished.
  void Collect(metrics::MetricSink& ch) override;

 private:
  const Metrics& sentrovaServerMetrics_;
  std::string logpath_;
};

std::shared_ptr<ExporterSentrova> NewExporterSentrova(const Metrics& selectedServerMetrics, std::string logpath);

// Runs the collection function of the entry `m` with its secondary entries,
// looked up in the program-wide catalogue in the order of m.SecondaryCollect.
void CollectMetrics(metrics::MetricSink& ch, const MetricInfo& m, const std::string& logpath);

}  // namespace exporter
