#include "endpoint/metrics_registry.h"

#include <cstdio>
#include <cstdlib>

#include "exporter/catalogue.h"
#include "exporter/exporter_sentrova.h"
#include "metrics/process_collector.h"

namespace endpoint {
namespace {

void MustRegister(metrics::Registry& registry, std::shared_ptr<metrics::Collector> collector) {
  if (const common::Status registered = registry.Register(std::move(collector)); !registered.ok()) {
    std::fprintf(stderr, "sentrova_exporter: registering a collector failed: %s\n", registered.message().c_str());
    std::abort();
  }
}

}  // namespace

std::shared_ptr<metrics::Registry> NewRegistry(const std::string& finalLogpath) {
  auto registry = std::make_shared<metrics::Registry>();
  MustRegister(*registry, exporter::NewExporterSentrova(exporter::sentrovaServerMetrics(), finalLogpath));
  MustRegister(*registry, metrics::NewProcessCollector());
  return registry;
}

}  // namespace endpoint
