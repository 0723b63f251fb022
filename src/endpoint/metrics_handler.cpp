#include "endpoint/metrics_handler.h"

#include <utility>

#include "exposition/gzip.h"
#include "exposition/negotiation.h"
#include "exposition/protobuf_format.h"
#include "exposition/text_format.h"

namespace endpoint {

using exposition::Format;
using metrics::GatherResult;
using metrics::MetricFamily;
using metrics::Registry;

namespace {

std::string Encode(Format format, const std::vector<MetricFamily>& families) {
  switch (format) {
    case Format::ProtoDelimited: return exposition::EncodeDelimited(families);
    case Format::ProtoText: return exposition::EncodeProtoText(families);
    case Format::ProtoCompactText: return exposition::EncodeCompactText(families);
    case Format::Text: break;
  }
  return exposition::EncodeText(families);
}

}  // namespace

MetricsHandler::MetricsHandler(std::shared_ptr<Registry> registry) : registry_(std::move(registry)) {}

http::Response MetricsHandler::Serve(const http::Request& request) const {
  GatherResult gathered = registry_->Gather();
  http::Response response;
  if (!gathered.ok()) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    response.body = "An error has occurred while serving metrics:\n\n" + gathered.ErrorText() + "\n";
    return response;
  }

  const Format format = exposition::NegotiateFormat(request.Header("Accept"));
  response.headers.emplace_back("Content-Type", std::string(exposition::ContentType(format)));
  response.body = Encode(format, gathered.families);
  // The samples are not needed once written: compression holds only the
  // text and what it makes of it.
  gathered.families = {};
  if (exposition::AcceptsGzip(request.Header("Accept-Encoding"))) {
    // The compressed answer may be too small for the server to see the
    // gathering's size in it.
    response.largeWork = response.body.size() >= http::kLargeAnswerBytes;
    // Should zlib fail, the body goes out uncompressed, which every client
    // accepts.
    if (auto compressed = exposition::Gzip(response.body); compressed.ok()) {
      response.body = std::move(compressed).value();
      response.headers.emplace_back("Content-Encoding", "gzip");
    }
  }
  return response;
}

}  // namespace endpoint
