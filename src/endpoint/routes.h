#pragma once
// The routes that the endpoint serves.

#include <memory>
#include <string>

#include "common/status.h"
#include "http/route_table.h"
#include "metrics/registry.h"

namespace endpoint {

// The diagnostic route "/debug/vars" on the quick lane, and `metricsPath`
// answered by the metrics handler over `registry` on the workers. Fails
// when `metricsPath` is empty, does not begin with "/" or is "/debug/vars".
common::Result<http::RouteTable> NewRoutes(std::shared_ptr<metrics::Registry> registry, const std::string& metricsPath);

}  // namespace endpoint
