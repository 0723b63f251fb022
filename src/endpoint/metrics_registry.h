#pragma once
// The registry that the endpoint serves.

#include <memory>
#include <string>

#include "metrics/registry.h"

namespace endpoint {

// A new registry holding, in this order, the exporter's collector over
// `finalLogpath` and the collector of the process's own statistics. A
// registration that fails ends the process abnormally, reporting why: the
// collectors' names are fixed, so that is a fault of the program.
std::shared_ptr<metrics::Registry> NewRegistry(const std::string& finalLogpath);

}  // namespace endpoint
