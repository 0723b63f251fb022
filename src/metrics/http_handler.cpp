/*
 * Answers a request in one pass: gather, choose a format from the Accept header, encode the
 * families into the body, then compress it if Accept-Encoding permits. The format is picked once
 * and decides both the Content-Type and the encoder, so the two agree. A failed gathering leaves
 * this path early with a plain-text error.
 */
#include "metrics/http_handler.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "metrics/gzip.h"
#include "metrics/negotiation.h"
#include "metrics/protobuf_format.h"
#include "metrics/text_format.h"

namespace metrics {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The bytes are taken as unsigned char because std::tolower is undefined for negative values
  // other than EOF. With both ends given, texts of different length compare unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

std::string Encode(Format format, const std::vector<MetricFamily>& families) {
  switch (format) {
    case Format::ProtoDelimited: return EncodeDelimited(families);
    case Format::ProtoText: return EncodeProtoText(families);
    case Format::ProtoCompactText: return EncodeCompactText(families);
    case Format::Text: break;
  }
  return EncodeText(families);
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) return value;
  }
  return "";
}

MetricsHandler::MetricsHandler(std::shared_ptr<Registry> registry) : registry_(std::move(registry)) {}

HttpResponse MetricsHandler::Serve(const HttpRequest& request) const {
  const GatherResult gathered = registry_->Gather();
  HttpResponse response;
  // A gathering that is not ok is refused as a whole: its families are not sent, not even in part.
  if (!gathered.ok()) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    response.body = "An error has occurred while serving metrics:\n\n" + gathered.ErrorText() + "\n";
    return response;
  }

  const Format format = NegotiateFormat(request.Header("Accept"));
  response.headers.emplace_back("Content-Type", std::string(ContentType(format)));
  response.body = Encode(format, gathered.families);
  if (AcceptsGzip(request.Header("Accept-Encoding"))) {
    // Should zlib fail, the body goes out uncompressed, which every client
    // accepts.
    if (auto compressed = Gzip(response.body); compressed.ok()) {
      response.body = std::move(compressed).value();
      // Added only after the body was replaced, so that the header never names an encoding the
      // body lacks.
      response.headers.emplace_back("Content-Encoding", "gzip");
    }
  }
  return response;
}

}  // namespace metrics
