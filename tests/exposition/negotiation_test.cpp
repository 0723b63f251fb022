/*
 * Checks what NegotiateFormat makes of an Accept header and AcceptsGzip of an Accept-Encoding
 * header. Two tables pair raw header values with the expected result, and a loop after each table
 * passes every row through the function and names the header on a mismatch. The rows share no
 * state, so one can be added or moved without touching the others.
 */
#include "exposition/negotiation.h"

#include <gtest/gtest.h>

#include <string>

namespace exposition {
namespace {

// Names the message type but no encoding: on its own it has to fall back to text, so the rows
// append the encoding they ask for.
const char kProto[] = "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily";

TEST(NegotiationTest, FormatFromAccept) {
  // A std::string, so that the rows can join it to literals with +, which two character arrays do
  // not allow.
  const std::string proto = kProto;
  struct Case {
    std::string accept;
    Format format;
  };
  const Case cases[] = {
      {"", Format::Text},
      {"*/*", Format::Text},
      {"text/plain", Format::Text},
      {"application/json", Format::Text},
      {proto + ";encoding=delimited", Format::ProtoDelimited},
      {proto + ";encoding=text", Format::ProtoText},
      {proto + ";encoding=compact-text", Format::ProtoCompactText},
      {"Application/Vnd.Google.Protobuf; Proto=io.prometheus.client.MetricFamily; Encoding=delimited",
       Format::ProtoDelimited},
      {proto + ";encoding=\"delimited\"", Format::ProtoDelimited},
      {proto, Format::Text},  // no encoding
      {proto + ";encoding=json", Format::Text},
      {"application/vnd.google.protobuf;proto=other.Message;encoding=delimited", Format::Text},
      // What a Prometheus server asks for when it prefers protobuf.
      {proto + ";encoding=delimited;q=0.7,text/plain;version=0.0.4;q=0.3,*/*;q=0.2", Format::ProtoDelimited},
      {"application/openmetrics-text;version=1.0.0;q=0.5," + proto + ";encoding=delimited;q=0.4",
       Format::ProtoDelimited},
      {"application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5", Format::Text},
      // q-values decide, not the order.
      {"text/plain;q=0.5," + proto + ";encoding=text", Format::ProtoText},
      {proto + ";encoding=text;q=0.4,text/plain;q=0.5", Format::Text},
      {"text/plain;version=1.0.0," + proto + ";encoding=compact-text;q=0.1", Format::ProtoCompactText},
      {proto + ";encoding=delimited;q=0", Format::Text},
      {proto + ";encoding=delimited;q=bad", Format::Text},
  };
  for (const Case& c : cases) EXPECT_EQ(NegotiateFormat(c.accept), c.format) << c.accept;
}

TEST(NegotiationTest, GzipFromAcceptEncoding) {
  struct Case {
    const char* acceptEncoding;
    bool gzip;
  };
  // An entry for gzip outranks the wildcard: "gzip;q=0.0, *" is refused although "*" alone is
  // accepted. Where only the wildcard covers gzip, any weight above zero will do, as in "identity,
  // *;q=0.1".
  const Case cases[] = {
      {"", false},
      {"gzip", true},
      {"GZIP", true},
      {"deflate, gzip;q=1.0, *;q=0.5", true},
      {"br, gzip", true},
      {"identity", false},
      {"br", false},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip;q=0.0, *", false},
      {"gzip ; q=0.001", true},
      {"*;q=0", false},
      {"identity, *;q=0.1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptsGzip(c.acceptEncoding), c.gzip) << c.acceptEncoding;
}

}  // namespace
}  // namespace exposition
