#pragma once
// The registry that the endpoint serves.

#include <memory>
#include <string>

#include "metrics/collector.h"
#include "metrics/registry.h"

namespace endpoint {

// A new registry holding, in this order, the exporter's collector over
// `finalLogpath` and the collector of the process's own statistics: the
// registry runs the one registered first on the gathering's own thread. A
// registration that fails ends the process abnormally, reporting why
// (MustRegister): the collectors' names are fixed, so that is a fault of the
// program.
std::shared_ptr<metrics::Registry> NewRegistry(const std::string& finalLogpath);

// Registers `collector` or, when the registry refuses it, logs why at level
// "error" (standard output and the event log, so that a service leaves the
// reason behind) and ends the process abnormally.
void MustRegister(metrics::Registry& registry, std::shared_ptr<metrics::Collector> collector);

}  // namespace endpoint
