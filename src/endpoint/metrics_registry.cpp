#include "endpoint/metrics_registry.h"

#include "exporter/catalogue.h"
#include "exporter/exporter_sentrova.h"
#include "metrics/process_collector.h"

namespace endpoint {

std::shared_ptr<metrics::Registry> NewRegistry(const std::string& finalLogpath) {
  auto registry = std::make_shared<metrics::Registry>();
  registry->MustRegister(metrics::NewProcessCollector());
  // Last, so that the gathering's own thread runs it (metrics/task_pool.h):
  // its samples are then made, encoded and freed by one thread, in one
  // allocator arena, which a pool thread's next pass does not contend for.
  registry->MustRegister(exporter::NewExporterSentrova(exporter::sentrovaServerMetrics(), finalLogpath));
  return registry;
}

}  // namespace endpoint
