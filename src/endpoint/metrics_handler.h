#pragma once
// The metrics HTTP handler: gathers from a registry and writes the result
// in the exposition format that the client asks for.

#include <memory>

#include "http/message.h"
#include "metrics/registry.h"

namespace endpoint {

class MetricsHandler {
 public:
  explicit MetricsHandler(std::shared_ptr<metrics::Registry> registry);

  // Gathers; on failure status 500 with "An error has occurred while serving
  // metrics:\n\n" and the error text. Otherwise the text format 0.0.4, or
  // the protobuf exposition when Accept asks for it, gzip-compressed when
  // Accept-Encoding allows gzip. Any method is served.
  http::Response Serve(const http::Request& request) const;

 private:
  std::shared_ptr<metrics::Registry> registry_;
};

}  // namespace endpoint
