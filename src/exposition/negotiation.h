#pragma once
// Choice of the exposition format and of gzip from a request's Accept and
// Accept-Encoding headers.

#include <string_view>

namespace exposition {

enum class Format { Text, ProtoDelimited, ProtoText, ProtoCompactText };

// The format asked for by an Accept header. The media ranges are tried in
// order of their q-values (ranges with q=0 are refused): the first that is
// application/vnd.google.protobuf with proto=io.prometheus.client.MetricFamily
// and encoding delimited, text or compact-text chooses that protobuf
// encoding, the first that is text/plain without a version or with version
// 0.0.4 chooses the text format. Anything else, or no header, gives the
// text format.
Format NegotiateFormat(std::string_view accept);

// "text/plain; version=0.0.4; charset=utf-8", or
// "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily;
// encoding=<delimited|text|compact-text>".
std::string_view ContentType(Format format);

// Whether an Accept-Encoding header allows gzip: "gzip" with a q-value
// above 0 or, when gzip is not named, "*" with a q-value above 0.
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace exposition
