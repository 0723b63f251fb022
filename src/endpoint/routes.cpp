#include "endpoint/routes.h"

#include <utility>

#include "endpoint/debug_vars.h"
#include "endpoint/metrics_handler.h"

namespace endpoint {

common::Result<http::RouteTable> NewRoutes(std::shared_ptr<metrics::Registry> registry,
                                           const std::string& metricsPath) {
  http::RouteTable routes;
  // The health check answers from the process's own figures, never behind a
  // gathering. The first route always fits.
  (void)routes.Add(std::string(kDebugVarsPath), ServeDebugVars, http::Lane::kQuick);
  auto handler = std::make_shared<const MetricsHandler>(std::move(registry));
  auto serveMetrics = [handler](const http::Request& request) { return handler->Serve(request); };
  if (auto added = routes.Add(metricsPath, std::move(serveMetrics)); !added.ok()) {
    return common::Status::Error("cannot serve the metrics path: " + added.message());
  }
  return routes;
}

}  // namespace endpoint
