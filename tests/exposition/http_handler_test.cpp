/*
 * Checks how a metrics request turns into a response, first the header rules alone and then the
 * whole handler. The negotiation tests pass header values straight to NegotiateFormat and
 * AcceptsGzip. The handler tests make samples with Up, put them behind a FixedCollector in a fresh
 * registry through HandlerFor, and call Serve directly without a socket. When gathering fails, the
 * answer must be a plain 500 whatever the client accepts.
 */
#include "exposition/http_handler.h"

#include <gtest/gtest.h>

#include "exposition/negotiation.h"
#include "exposition/protobuf_format.h"
#include "metrics/metric.h"
#include "support/gunzip.h"

namespace exposition {
namespace {

using metrics::Collector;
using metrics::DescPtr;
using metrics::DescSink;
using metrics::Metric;
using metrics::MetricFamily;
using metrics::MetricSink;
using metrics::NewConstMetric;
using metrics::NewDesc;
using metrics::Registry;
using metrics::ValueType;

// Left without an encoding parameter, which each case appends: the type alone is not enough to get
// protobuf and falls back to text.
const char kProto[] = "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily";

// Among the ranges the server can produce, the highest q wins and a missing q counts as 1; text is
// the fallback. With protobuf at 0.4 and text/plain at 0.5 the result is Text. Ranges it cannot
// produce are passed over, so openmetrics at 0.5 loses to protobuf at 0.4. A q of 0 or one that
// does not parse rules its range out.
TEST(NegotiationTest, FormatFromAccept) {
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

// An explicit gzip entry outweighs the wildcard: "gzip;q=0.0, *" refuses gzip although * alone
// would allow it. Any weight above zero is enough, even 0.001, and an empty header does not ask
// for compression.
TEST(NegotiationTest, GzipFromAcceptEncoding) {
  struct Case {
    const char* acceptEncoding;
    bool gzip;
  };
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

// Sends the same list on each Collect, unsorted and unchecked, so a test can feed the registry
// samples out of order or repeated.
class FixedCollector final : public Collector {
 public:
  explicit FixedCollector(std::vector<Metric> metrics) : metrics_(std::move(metrics)) {}
  // Announces nothing, and HandlerFor expects Register to accept that.
  void Describe(DescSink&) override {}
  void Collect(MetricSink& sink) override {
    for (const Metric& metric : metrics_) sink.Send(metric);
  }

 private:
  std::vector<Metric> metrics_;
};

// Builds a new registry per call, so the samples of one handler cannot clash with those of
// another.
MetricsHandler HandlerFor(std::vector<Metric> metrics) {
  auto registry = std::make_shared<Registry>();
  EXPECT_TRUE(registry->Register(std::make_shared<FixedCollector>(std::move(metrics))).ok());
  return MetricsHandler(registry);
}

// Matches the name exactly, case included, and returns a marker for an absent header so that it
// differs from one with an empty value.
std::string HeaderOf(const http::Response& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

Metric Up(double value, std::string job) {
  // One description shared by all samples, which puts them in the same family.
  static const DescPtr desc = NewDesc("up", "Whether the target is up.", {"job"});
  return *NewConstMetric(desc, ValueType::Gauge, value, {std::move(job)});
}

TEST(MetricsHandlerTest, ServesNegotiatedFormatAndGzip) {
  // Handed over as b, a; the expected text has them sorted by label value.
  const MetricsHandler handler = HandlerFor({Up(1, "b"), Up(0, "a")});
  const std::string text = "# HELP up Whether the target is up.\n# TYPE up gauge\nup{job=\"a\"} 0\nup{job=\"b\"} 1\n";

  // The method makes no difference, and without headers the answer is uncompressed text.
  const http::Response plain = handler.Serve({"POST", "/metrics", {}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, text);
  EXPECT_EQ(HeaderOf(plain, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(HeaderOf(plain, "Content-Encoding"), "<none>");

  // The lower-case name must work like the "Accept-Encoding" used further down, so the handler
  // looks headers up without regard to case.
  const http::Response zipped = handler.Serve({"GET", "/metrics", {{"accept-encoding", "gzip, deflate"}}});
  EXPECT_EQ(HeaderOf(zipped, "Content-Encoding"), "gzip");
  EXPECT_EQ(HeaderOf(zipped, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  auto unzipped = testsupport::Gunzip(zipped.body);
  ASSERT_TRUE(unzipped.ok()) << unzipped.status().message();
  EXPECT_EQ(*unzipped, text);

  const http::Response proto = handler.Serve(
      {"GET", "/metrics", {{"Accept", std::string(kProto) + ";encoding=delimited"}, {"Accept-Encoding", "gzip"}}});
  EXPECT_EQ(HeaderOf(proto, "Content-Type"),
            "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited");
  EXPECT_EQ(HeaderOf(proto, "Content-Encoding"), "gzip");
  unzipped = testsupport::Gunzip(proto.body);
  ASSERT_TRUE(unzipped.ok());
  // The expected bytes come from the encoder itself, so this checks which format was chosen and
  // the order of the samples, not the encoding.
  EXPECT_EQ(*unzipped,
            EncodeDelimited(
                {{"up", "Whether the target is up.", ValueType::Gauge, {{{{"job", "a"}}, 0}, {{{"job", "b"}}, 1}}}}));
}

TEST(MetricsHandlerTest, FailedGatheringAnswers500) {
  const std::string prefix = "An error has occurred while serving metrics:\n\n";
  const std::string duplicate =
      "collected metric \"up\" { label:<name:\"job\" value:\"a\" > gauge:<value:1 > } was collected before with "
      "the same name and label values";

  // One repeated sample spoils the whole response: the valid sample for b is not served either.
  const http::Response one = HandlerFor({Up(1, "a"), Up(1, "a"), Up(1, "b")}).Serve({"GET", "/metrics", {}});
  EXPECT_EQ(one.status, 500);
  EXPECT_EQ(HeaderOf(one, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(one.body, prefix + duplicate + "\n");

  // Of three equal samples, each one after the first is an error, which makes two. Several errors
  // get a count and a "* " before each, while a single one is written bare, as above.
  const http::Response two =
      HandlerFor({Up(1, "a"), Up(1, "a"), Up(1, "a")})
          .Serve(
              {"GET", "/metrics", {{"Accept-Encoding", "gzip"}, {"Accept", std::string(kProto) + ";encoding=text"}}});
  EXPECT_EQ(two.status, 500);
  EXPECT_EQ(HeaderOf(two, "Content-Type"), "text/plain; charset=utf-8");
  // The client accepts gzip and protobuf, yet an error goes out uncompressed and as plain text.
  EXPECT_EQ(HeaderOf(two, "Content-Encoding"), "<none>");
  EXPECT_EQ(two.body, prefix + "2 error(s) occurred:\n* " + duplicate + "\n* " + duplicate + "\n");
}

}  // namespace
}  // namespace exposition
