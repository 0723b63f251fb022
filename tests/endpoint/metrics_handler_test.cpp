/*
 * Sends requests straight to MetricsHandler::Serve, without a server, and checks status, headers
 * and body. HandlerFor puts a fixed list of metrics behind a fresh registry, so every call to
 * Serve gathers the same samples. The tests cover the choice of format and compression, a
 * gathering of 300,000 samples, and the answer when the gathering fails.
 */
#include "endpoint/metrics_handler.h"

#include <gtest/gtest.h>

#include "exposition/protobuf_format.h"
#include "metrics/metric.h"
#include "support/gunzip.h"

namespace endpoint {
namespace {

using exposition::EncodeDelimited;
using metrics::Collector;
using metrics::DescPtr;
using metrics::DescSink;
using metrics::Metric;
using metrics::MetricSink;
using metrics::NewConstMetric;
using metrics::NewDesc;
using metrics::Registry;
using metrics::ValueType;

// The encoding parameter is left off; the tests append the one that they ask for.
const char kProto[] = "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily";

class FixedCollector final : public Collector {
 public:
  explicit FixedCollector(std::vector<Metric> metrics) : metrics_(std::move(metrics)) {}
  // Announces no descriptor, and HandlerFor expects the registry to accept that. Duplicates among
  // the metrics are therefore found while gathering, not at registration.
  void Describe(DescSink&) override {}
  void Collect(MetricSink& sink) override {
    for (const Metric& metric : metrics_) sink.Send(metric);
  }

 private:
  std::vector<Metric> metrics_;
};

MetricsHandler HandlerFor(std::vector<Metric> metrics) {
  auto registry = std::make_shared<Registry>();
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_TRUE(registry->Register(std::make_shared<FixedCollector>(std::move(metrics))).ok());
  return MetricsHandler(registry);
}

std::string HeaderOf(const http::Response& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

// The descriptor is static, so all samples belong to one family and two calls with the same job
// are duplicates, whatever their values.
Metric Up(double value, std::string job) {
  static const DescPtr desc = NewDesc("up", "Whether the target is up.", {"job"});
  return *NewConstMetric(desc, ValueType::Gauge, value, {std::move(job)});
}

TEST(MetricsHandlerTest, ServesNegotiatedFormatAndGzip) {
  // Sent as b, a and expected as a, b: the output is sorted by label value.
  const MetricsHandler handler = HandlerFor({Up(1, "b"), Up(0, "a")});
  const std::string text = "# HELP up Whether the target is up.\n# TYPE up gauge\nup{job=\"a\"} 0\nup{job=\"b\"} 1\n";

  const http::Response plain = handler.Serve({"POST", "/metrics", {}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, text);
  EXPECT_EQ(HeaderOf(plain, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(HeaderOf(plain, "Content-Encoding"), "<none>");

  // The lower-case header name checks that request headers are matched without regard to case.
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
  EXPECT_EQ(*unzipped,
            EncodeDelimited(
                {{"up", "Whether the target is up.", ValueType::Gauge, {{{{"job", "a"}}, 0}, {{{"job", "b"}}, 1}}}}));
}

// A gathering large enough to be sorted, written and gzipped on several
// cores: the same text as written on one, line by line in order, and its
// gzip one stream of that text, which tells the server of the large work
// that its small body does not show.
TEST(MetricsHandlerTest, LargeGatheringIsTheSameTextAndTellsOfItsWorkWhenCompressed) {
  constexpr int kSamples = 300000;
  static const DescPtr desc = NewDesc("up", "Whether the target is up.", {"job"});
  std::vector<Metric> metrics;
  for (int i = kSamples - 1; i >= 0; --i) {  // sent in reverse, written sorted
    // Adding 1000000 gives every number seven digits, so sorting the labels as text gives the same
    // order as sorting by number.
    metrics.push_back(*NewConstMetric(desc, ValueType::Gauge, i % 7, {"job" + std::to_string(1000000 + i)}));
  }
  std::string text = "# HELP up Whether the target is up.\n# TYPE up gauge\n";
  for (int i = 0; i < kSamples; ++i) {
    text += "up{job=\"job" + std::to_string(1000000 + i) + "\"} " + std::to_string(i % 7) + "\n";
  }
  // Without this the checks of largeWork below would prove nothing. A sample line has 23 bytes, so
  // the text is about 6.9 MB.
  ASSERT_GE(text.size(), http::kLargeAnswerBytes);
  const MetricsHandler handler = HandlerFor(std::move(metrics));

  const http::Response plain = handler.Serve({"GET", "/metrics", {}});
  // A plain comparison, since EXPECT_EQ would print both texts, megabytes each, on failure.
  EXPECT_TRUE(plain.body == text);
  EXPECT_FALSE(plain.largeWork);  // its size tells

  const http::Response zipped = handler.Serve({"GET", "/metrics", {{"Accept-Encoding", "gzip"}}});
  EXPECT_EQ(HeaderOf(zipped, "Content-Encoding"), "gzip");
  EXPECT_LT(zipped.body.size(), http::kLargeAnswerBytes);
  EXPECT_TRUE(zipped.largeWork);
  const auto unzipped = testsupport::Gunzip(zipped.body);
  ASSERT_TRUE(unzipped.ok()) << unzipped.status().message();
  EXPECT_TRUE(*unzipped == text);

  // Compression alone must not set the flag; the work has to be large too.
  EXPECT_FALSE(HandlerFor({Up(1, "a")}).Serve({"GET", "/metrics", {{"Accept-Encoding", "gzip"}}}).largeWork);
}

TEST(MetricsHandlerTest, FailedGatheringAnswers500) {
  const std::string prefix = "An error has occurred while serving metrics:\n\n";
  const std::string duplicate =
      "collected metric \"up\" { label:<name:\"job\" value:\"a\" > gauge:<value:1 > } was collected before with "
      "the same name and label values";

  // One duplicate fails the whole answer: the valid sample for job b is not served. A single error
  // is shown without a count.
  const http::Response one = HandlerFor({Up(1, "a"), Up(1, "a"), Up(1, "b")}).Serve({"GET", "/metrics", {}});
  EXPECT_EQ(one.status, 500);
  EXPECT_EQ(HeaderOf(one, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(one.body, prefix + duplicate + "\n");

  // The first of three equal metrics is accepted and the other two are refused, hence 2 errors.
  // The error is plain, uncompressed text although the request asks for protobuf and gzip.
  const http::Response two =
      HandlerFor({Up(1, "a"), Up(1, "a"), Up(1, "a")})
          .Serve(
              {"GET", "/metrics", {{"Accept-Encoding", "gzip"}, {"Accept", std::string(kProto) + ";encoding=text"}}});
  EXPECT_EQ(two.status, 500);
  EXPECT_EQ(HeaderOf(two, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(HeaderOf(two, "Content-Encoding"), "<none>");
  EXPECT_EQ(two.body, prefix + "2 error(s) occurred:\n* " + duplicate + "\n* " + duplicate + "\n");
}

}  // namespace
}  // namespace endpoint
