#pragma once
// The metrics HTTP handler: gathers from a registry and writes the result
// in the exposition format that the client asks for.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "metrics/registry.h"

namespace metrics {

struct HttpRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header named `name` (case-insensitive), or "".
  std::string Header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::string body;
};

class MetricsHandler {
 public:
  explicit MetricsHandler(std::shared_ptr<Registry> registry);

  // Gathers; on failure status 500 with "An error has occurred while serving
  // metrics:\n\n" and the error text. Otherwise the text format 0.0.4, or
  // the protobuf exposition when Accept asks for it, gzip-compressed when
  // Accept-Encoding allows gzip. Any method is served.
  HttpResponse Serve(const HttpRequest& request) const;

 private:
  std::shared_ptr<Registry> registry_;
};

}  // namespace metrics
