// The endpoint over real HTTP on loopback: routes, methods, formats,
// compression and concurrent scrapes.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "endpoint/routes.h"
#include "http/running_server.h"
#include "http/server.h"
#include "metrics/registry.h"
#include "platform/command_line.h"
#include "support/gate.h"
#include "support/gunzip.h"
#include "support/raw_connection.h"
#include "support/text_reader.h"

namespace endpoint {
namespace {

using http::testing::Header;
using http::testing::RunningServer;

// Tests compare this and the protobuf type as whole header values, so even a changed space after a
// semicolon fails them.
constexpr const char* kTextType = "text/plain; version=0.0.4; charset=utf-8";
// Written without spaces after the semicolons, unlike the type that the answer carries, so the two
// constants cannot be merged.
constexpr const char* kProtobufAccept =
    "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited";
constexpr const char* kProtobufType =
    "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited";

// One family with fixed samples, so that two scrapes give the same body.
class FixedCollector final : public metrics::Collector {
 public:
  void Describe(metrics::DescSink& sink) override { sink.Send(desc_); }
  void Collect(metrics::MetricSink& sink) override {
    // The second value holds double quotes, so the text format has to escape them: yard "north"
    // goes out as yard \"north\".
    for (const char* camera : {"gate", "yard \"north\""}) {
      sink.Send(metrics::NewConstMetric(desc_, metrics::ValueType::Gauge, 42, {camera}).value());
    }
  }

 private:
  metrics::DescPtr desc_ = metrics::NewDesc("test_fixed", "A fixed gauge.", {"camera"});
};

// Sends the number of its gathering. Each Collect waits, for at most ten
// seconds, until `overlap` gatherings run at once.
class CountingCollector final : public metrics::Collector {
 public:
  explicit CountingCollector(int overlap) : overlap_(overlap) {}

  void Describe(metrics::DescSink& sink) override { sink.Send(desc_); }
  void Collect(metrics::MetricSink& sink) override {
    int number = 0;
    {
      std::unique_lock lock(mutex_);
      // The number is kept in a local while the lock is held, since gatherings_ may have moved on
      // by the time the wait ends.
      number = ++gatherings_;
      ++running_;
      mostAtOnce_ = std::max(mostAtOnce_, running_);
      changed_.notify_all();
      // The wait gives up the mutex, which lets the next gathering in. It looks at the peak and
      // not at running_: with an overlap of 2, the first may wake only after the second has left
      // and running_ is back to 1, yet the peak still reads 2. A lone gathering goes on after the
      // ten seconds, so the test fails on its numbers instead of hanging.
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return mostAtOnce_ >= overlap_; });
    }
    sink.Send(metrics::NewConstMetric(desc_, metrics::ValueType::Gauge, number, {}).value());
    // The first lock ended with its block, so taking the mutex again here cannot deadlock.
    std::lock_guard lock(mutex_);
    --running_;
  }

  int mostAtOnce() {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }

 private:
  const int overlap_;
  metrics::DescPtr desc_ = metrics::NewDesc("test_gathering", "The number of this gathering.", {});
  // Guards the three counters below, which the server's threads and the test's own thread use.
  std::mutex mutex_;
  std::condition_variable changed_;
  int gatherings_ = 0;
  int running_ = 0;
  // The peak of running_; it never falls.
  int mostAtOnce_ = 0;
};

// Sends nothing; each Collect waits at the gate.
class HeldCollector final : public metrics::Collector {
 public:
  // Announces no descriptor; RoutesOver still expects the registry to accept the collector.
  void Describe(metrics::DescSink&) override {}
  void Collect(metrics::MetricSink&) override { gate.Pass(); }

  // Public, because the test itself waits for the arrivals and opens the gate.
  testsupport::Gate gate;
};

// Each call makes a new registry with this one collector, so a body holds no families of another
// test. A test that wants to question the collector later keeps its own shared_ptr. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
http::RouteTable RoutesOver(std::shared_ptr<metrics::Collector> collector,
                            const std::string& metricsPath = "/metrics") {
  auto registry = std::make_shared<metrics::Registry>();
  EXPECT_TRUE(registry->Register(std::move(collector)).ok());
  auto routes = NewRoutes(registry, metricsPath);
  EXPECT_TRUE(routes.ok()) << routes.status().message();
  return std::move(routes).value();
}

// The method is a plain string so that one loop can go through them all. The result is false when
// no response came, so tests assert it before they read a status or a header.
httplib::Result Send(httplib::Client& client, const std::string& method, const std::string& path,
                     httplib::Headers headers = {}) {
  httplib::Request request;
  request.method = method;
  request.path = path;
  request.headers = std::move(headers);
  return client.send(request);
}

// The value of the one sample of `family` in a text body, or -1.
double OnlySample(const std::string& body, std::string_view family) {
  // An unreadable body, a missing family and a family with no sample or several all give -1, which
  // no gathering can have as its number, since those start at 1.
  const auto families = testsupport::ParseTextFormat(body);
  if (!families.ok()) return -1;
  const metrics::MetricFamily* found = testsupport::FindFamily(*families, family);
  return found && found->samples.size() == 1 ? found->samples[0].value : -1;
}

// gtest builds the fixture anew for each test, so each has a server of its own. A member
// initializer cannot end a test, which is why every test asserts listening() first.
class ServerTest : public ::testing::Test {
 protected:
  RunningServer server_{RoutesOver(std::make_shared<FixedCollector>())};
};

TEST_F(ServerTest, MetricsPathAnswersEveryMethodInTheTextFormat) {
  ASSERT_TRUE(server_.listening().ok()) << server_.listening().message();
  httplib::Client client = server_.NewClient();
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE"}) {
    const auto response = Send(client, method, "/metrics");
    ASSERT_TRUE(response) << method << ": " << httplib::to_string(response.error());
    EXPECT_EQ(response->status, 200) << method;
    EXPECT_EQ(Header(response, "Content-Type"), kTextType) << method;
    EXPECT_EQ(Header(response, "Content-Encoding"), "") << method;
    // The backslashes are doubled for C++; on the wire the last label reads camera="yard
    // \"north\"".
    EXPECT_EQ(response->body,
              "# HELP test_fixed A fixed gauge.\n"
              "# TYPE test_fixed gauge\n"
              "test_fixed{camera=\"gate\"} 42\n"
              "test_fixed{camera=\"yard \\\"north\\\"\"} 42\n")
        << method;
  }
  // HEAD stands apart from the loop because its answer has the same status and type but no body.
  const auto head = Send(client, "HEAD", "/metrics");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(Header(head, "Content-Type"), kTextType);
  EXPECT_EQ(head->body, "");
}

TEST_F(ServerTest, ARangeHeaderStillGetsTheWholeBody) {
  ASSERT_TRUE(server_.listening().ok());
  httplib::Client client = server_.NewClient();
  const auto whole = Send(client, "GET", "/metrics");
  ASSERT_TRUE(whole);
  for (const char* path : {"/metrics", "/nothing"}) {
    // An honoured range would cut the body to its first eleven bytes, and the 404 text to "404
    // page no". The unknown path is tried as well, so that the rule also holds where no metrics
    // are served.
    const auto ranged = Send(client, "GET", path, {{"Range", "bytes=0-10"}});
    ASSERT_TRUE(ranged) << path;
    EXPECT_EQ(Header(ranged, "Content-Range"), "") << path;
    EXPECT_EQ(ranged->body, std::string(path) == "/metrics" ? whole->body : "404 page not found\n") << path;
  }
}

TEST_F(ServerTest, OtherPathsAnswer404Uncompressed) {
  ASSERT_TRUE(server_.listening().ok());
  httplib::Client client = server_.NewClient();
  // Near misses of the two served paths: a slash or a letter too many, and a bare parent. They
  // show that a pattern without a trailing slash matches nothing but itself.
  for (const char* path : {"/metrics/", "/", "/metricsx", "/debug/vars/", "/debug", "/favicon.ico"}) {
    const auto response = Send(client, "GET", path, {{"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 404) << path;
    EXPECT_EQ(Header(response, "Content-Type"), "text/plain; charset=utf-8") << path;
    EXPECT_EQ(Header(response, "Content-Encoding"), "") << path;
    EXPECT_EQ(response->body, "404 page not found\n") << path;
  }
}

// The metrics handler alone decides on compression: the HTTP library must
// neither compress a body again nor pick an encoding of its own.
TEST_F(ServerTest, CompressesWithGzipExactlyWhenTheClientAcceptsIt) {
  ASSERT_TRUE(server_.listening().ok());
  httplib::Client client = server_.NewClient();
  // The reference for every case below; the comparison works because FixedCollector gives the same
  // samples at each scrape.
  const auto plain = Send(client, "GET", "/metrics");
  ASSERT_TRUE(plain);

  // "gzip;q=0" names gzip but gives it the weight zero, which in HTTP means not acceptable, so
  // merely finding the word in the header is not enough.
  const std::pair<const char*, bool> cases[] = {
      {"gzip", true},     {"br, gzip, deflate", true}, {"br", false},
      {"deflate", false}, {"gzip;q=0", false},         {"identity", false},
  };
  for (const auto& [acceptEncoding, gzipped] : cases) {
    const auto response = Send(client, "GET", "/metrics", {{"Accept-Encoding", acceptEncoding}});
    ASSERT_TRUE(response) << acceptEncoding;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(Header(response, "Content-Type"), kTextType) << acceptEncoding;
    EXPECT_EQ(Header(response, "Content-Encoding"), gzipped ? "gzip" : "") << acceptEncoding;
    if (gzipped) {
      const auto decoded = testsupport::Gunzip(response->body);
      ASSERT_TRUE(decoded.ok()) << acceptEncoding << ": " << decoded.status().message();
      // A body compressed twice would still be gzip data after one decoding and so differ from the
      // plain one.
      EXPECT_EQ(*decoded, plain->body) << acceptEncoding;
    } else {
      EXPECT_EQ(response->body, plain->body) << acceptEncoding;
    }
  }
}

TEST_F(ServerTest, ProtobufWhenAskedForAndGzippedToo) {
  ASSERT_TRUE(server_.listening().ok());
  httplib::Client client = server_.NewClient();
  const auto response = Send(client, "GET", "/metrics", {{"Accept", kProtobufAccept}});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(Header(response, "Content-Type"), kProtobufType);
  // One family: a single message after its length (below 128, so one byte).
  ASSERT_FALSE(response->body.empty());
  // The length does not count its own byte: a body of 101 bytes would have to begin with 100. The
  // cast through unsigned char keeps a byte of 128 or more from turning negative, and then huge,
  // where char is signed.
  EXPECT_EQ(static_cast<size_t>(static_cast<unsigned char>(response->body[0])), response->body.size() - 1);

  const auto gzipped = Send(client, "GET", "/metrics", {{"Accept", kProtobufAccept}, {"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(gzipped);
  EXPECT_EQ(Header(gzipped, "Content-Type"), kProtobufType);
  EXPECT_EQ(Header(gzipped, "Content-Encoding"), "gzip");
  const auto decoded = testsupport::Gunzip(gzipped->body);
  ASSERT_TRUE(decoded.ok()) << decoded.status().message();
  EXPECT_EQ(*decoded, response->body);
}

TEST_F(ServerTest, DebugVarsAnswersJsonWithTheCommandLineAndMemoryFigures) {
  ASSERT_TRUE(server_.listening().ok());
  const char* const argv[] = {"/opt/sentrova/sentrova_exporter", "--logpath", "/srv/logs/"};
  // The server is already listening by now; the arguments only have to be kept before the request
  // that reads them.
  platform::KeepMainArguments(3, argv);
  httplib::Client client = server_.NewClient();
  const auto response = Send(client, "GET", "/debug/vars");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(Header(response, "Content-Type"), "application/json; charset=utf-8");
  // rfind from position 0 can match only at the very start, so a result of 0 means that the body
  // begins with this text and cmdline comes first.
  EXPECT_EQ(response->body.rfind(
                "{\n\"cmdline\": [\"/opt/sentrova/sentrova_exporter\", \"--logpath\", \"/srv/logs/\"],\n", 0),
            0u)
      << response->body;
  // The pattern is tied to the end of the body, so memstats has to come last. Both figures must
  // begin with a digit from 1 to 9, so a zero fails.
  EXPECT_TRUE(re2::RE2::PartialMatch(
      response->body, R"(\n"memstats": \{"resident_bytes": [1-9][0-9]*, "virtual_bytes": [1-9][0-9]*\}\n\}\n$)"))
      << response->body;
}

TEST(ServerSubtree, MetricsPathWithTrailingSlashServesItsSubtreeAndRedirectsTheBareForm) {
  RunningServer server(RoutesOver(std::make_shared<FixedCollector>(), "/metrics/"));
  ASSERT_TRUE(server.listening().ok());
  httplib::Client client = server.NewClient();

  // The client does not follow redirects by default, so the 301 itself can be checked, with the
  // query carried over to the new location.
  const auto redirected = Send(client, "GET", "/metrics?debug=1");
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->status, 301);
  EXPECT_EQ(Header(redirected, "Location"), "/metrics/?debug=1");

  for (const char* path : {"/metrics/", "/metrics/a/b"}) {
    const auto response = Send(client, "GET", path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_EQ(Header(response, "Content-Type"), kTextType) << path;
  }
  // The subtree of the metrics path leaves the other route as it was.
  const auto vars = Send(client, "GET", "/debug/vars");
  ASSERT_TRUE(vars);
  EXPECT_EQ(Header(vars, "Content-Type"), "application/json; charset=utf-8");
}

// A second scrape that arrives while the first is being answered is served
// at once, and each response carries the samples of its own gathering.
TEST(ServerConcurrency, TwoScrapesAreAnsweredTogether) {
  // With an overlap of 2 each gathering waits for the other. Were scrapes served one after the
  // other, the peak would stay at 1.
  auto collector = std::make_shared<CountingCollector>(2);
  RunningServer server(RoutesOver(collector));
  ASSERT_TRUE(server.listening().ok());

  std::vector<std::string> bodies(2);
  std::vector<std::thread> scrapes;
  for (auto& body : bodies) {
    // The references stay valid because bodies has its full size before the first thread starts
    // and every thread is joined before it is read. Each thread has its own client, and so its own
    // connection.
    scrapes.emplace_back([&server, &body] {
      httplib::Client client = server.NewClient();
      // A failed scrape leaves its body empty, which OnlySample later turns into -1.
      if (const auto response = client.Get("/metrics"); response && response->status == 200) body = response->body;
    });
  }
  for (auto& scrape : scrapes) scrape.join();

  EXPECT_EQ(collector->mostAtOnce(), 2);
  std::vector<double> numbers = {OnlySample(bodies[0], "test_gathering"), OnlySample(bodies[1], "test_gathering")};
  // Either scrape may have been gathered first, so the numbers are sorted. One gathering shared by
  // both would give 1 and 1, or 2 and 2.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<double>{1, 2})) << bodies[0] << bodies[1];
}

// The health check never waits for a gathering: with every worker in one
// and another scrape queued, /debug/vars is answered.
TEST(ServerConcurrency, DebugVarsIsAnsweredWhileEveryWorkerGathers) {
  auto collector = std::make_shared<HeldCollector>();
  RunningServer server(RoutesOver(collector));
  ASSERT_TRUE(server.listening().ok());
  const int workers = static_cast<int>(http::ServerLimits().workers);
  std::vector<std::unique_ptr<testsupport::RawConnection>> scrapes;
  // Runs one past the number of workers: with four workers, five scrapes are sent, four to hold
  // the workers and one to queue. Raw connections send without waiting for the answer, so a single
  // thread can start them all.
  for (int i = 0; i <= workers; ++i) {
    scrapes.push_back(std::make_unique<testsupport::RawConnection>(server.port()));
    scrapes.back()->Send("GET /metrics HTTP/1.1\r\nHost: test\r\n\r\n");
  }
  // Without this wait /debug/vars could be answered by a worker that is still free, and the test
  // would prove nothing.
  ASSERT_TRUE(collector->gate.WaitForArrivals(workers));

  httplib::Client client = server.NewClient();
  const auto vars = Send(client, "GET", "/debug/vars");
  // Opened before the checks, since a failed ASSERT returns at once and would leave the gatherings
  // held.
  collector->gate.Open();
  ASSERT_TRUE(vars) << httplib::to_string(vars.error());
  EXPECT_EQ(vars->status, 200);
  EXPECT_EQ(Header(vars, "Content-Type"), "application/json; charset=utf-8");
  // The queued scrape reaches the gate only after it was opened and has to pass it too.
  for (auto& scrape : scrapes) EXPECT_EQ(scrape->ReadAnswer().status(), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace endpoint
