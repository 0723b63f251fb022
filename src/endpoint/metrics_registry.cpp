/*
 * Puts the exporter's collector and the process collector behind one new registry.
 */
#include "endpoint/metrics_registry.h"

#include "exporter/catalogue.h"
#include "exporter/exporter_sentrova.h"
#include "metrics/process_collector.h"

namespace endpoint {

std::shared_ptr<metrics::Registry> NewRegistry(const std::string& finalLogpath) {
  auto registry = std::make_shared<metrics::Registry>();
  // The exporter keeps a reference to the catalogue, which sentrovaServerMetrics never destroys.
  registry->MustRegister(exporter::NewExporterSentrova(exporter::sentrovaServerMetrics(), finalLogpath));
  registry->MustRegister(metrics::NewProcessCollector());
  return registry;
}

}  // namespace endpoint
