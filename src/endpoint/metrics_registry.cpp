#include "endpoint/metrics_registry.h"

#include <cstdlib>
#include <utility>

#include "exporter/catalogue.h"
#include "exporter/exporter_sentrova.h"
#include "logging/svlogger.h"
#include "metrics/process_collector.h"

namespace endpoint {

std::shared_ptr<metrics::Registry> NewRegistry(const std::string& finalLogpath) {
  auto registry = std::make_shared<metrics::Registry>();
  MustRegister(*registry, exporter::NewExporterSentrova(exporter::sentrovaServerMetrics(), finalLogpath));
  MustRegister(*registry, metrics::NewProcessCollector());
  return registry;
}

void MustRegister(metrics::Registry& registry, std::shared_ptr<metrics::Collector> collector) {
  if (const common::Status registered = registry.Register(std::move(collector)); !registered.ok()) {
    logging::LogError("registering a collector failed: " + registered.message());
    std::abort();
  }
}

}  // namespace endpoint
