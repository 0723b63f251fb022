/*
 * Feeds registries with fake collectors and checks what registration refuses, how a gathering
 * sorts samples and reports bad ones, and on which threads collectors run. Descriptors from
 * NewDesc become samples through Sample, and a FakeCollector sends them when Gather calls its
 * collect function; GatherOnce does all this for a single batch. Collectors are registered before
 * Gather is called. Error texts are compared whole, so a change of their wording fails these
 * tests.
 */
#include "metrics/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "metrics/metric.h"

namespace metrics {
namespace {

// A collector with a fixed list of descriptors and a collect function.
class FakeCollector final : public Collector {
 public:
  // What is announced and what is sent are independent, so a test can send samples of descriptors
  // it never announced. By default nothing is sent and the collector is not brief.
  FakeCollector(std::vector<DescPtr> descs, std::function<void(MetricSink&)> collect = {}, bool brief = false)
      : descs_(std::move(descs)), collect_(std::move(collect)), brief_(brief) {}
  // Repeated descriptors are sent as often as they are listed; dropping repeats is left to the
  // registry.
  void Describe(DescSink& sink) override {
    for (const DescPtr& desc : descs_) sink.Send(desc);
  }
  void Collect(MetricSink& sink) override {
    // Calling an empty std::function throws, and the registration tests give none.
    if (collect_) collect_(sink);
  }
  bool Brief() const override { return brief_; }

 private:
  std::vector<DescPtr> descs_;
  std::function<void(MetricSink&)> collect_;
  bool brief_;
};

// `labels` holds only values, in the order of the descriptor's label names: {"z1", "Cam2"} for
// {"zone", "camera"} means zone z1 and camera Cam2. Text that is not UTF-8 passes here and is
// refused only when gathered.
Metric Sample(const DescPtr& desc, ValueType type, double value, std::initializer_list<common::SharedText> labels) {
  auto metric = NewConstMetric(desc, type, value, labels);
  EXPECT_TRUE(metric.ok()) << metric.status().message();
  return std::move(metric).value();
}

// A registry with one collector that sends `metrics` on every gathering.
GatherResult GatherOnce(std::vector<Metric> metrics) {
  // The collector announces nothing, so no check at registration gets in the way: a batch may hold
  // one name with two help texts, which Register refuses when they are announced together.
  Registry registry;
  EXPECT_TRUE(registry
                  .Register(std::make_shared<FakeCollector>(std::vector<DescPtr>{},
                                                            [metrics](MetricSink& sink) {
                                                              for (const Metric& m : metrics) sink.Send(m);
                                                            }))
                  .ok());
  return registry.Gather();
}

TEST(RegistryTest, RegistrationChecks) {
  const DescPtr duration = NewDesc("sentrova_collector_duration_seconds", "Collector time duration.", {"collector"});
  const DescPtr count = NewDesc("sentrova_ai_count", "Count of Sentrova AI analysis", {"camera", "type"});

  Registry registry;
  // One descriptor sent many times by one collector counts once.
  std::vector<DescPtr> first = {count};
  for (int i = 0; i < 23; ++i) first.push_back(duration);
  ASSERT_TRUE(registry.Register(std::make_shared<FakeCollector>(first)).ok());

  struct Case {
    const char* what;
    std::vector<DescPtr> descs;
    std::string error;
  };
  // The repeats in `first` do not matter when collectors are compared, so {count, duration} is a
  // duplicate of it. Nor does the order of label names: {type,camera} clashes with {camera,type}
  // as the same descriptor, while {camera} alone is reported as having different labels.
  const Case cases[] = {
      {"invalid metric name",
       {NewDesc("bad-name", "h", {})},
       "descriptor Desc{fqName: \"bad-name\", help: \"h\", constLabels: {}, variableLabels: {}} is invalid: "
       "\"bad-name\" is not a valid metric name"},
      {"invalid label name",
       {NewDesc("fine", "h", {"a", "__b"})},
       "descriptor Desc{fqName: \"fine\", help: \"h\", constLabels: {}, variableLabels: {a,__b}} is invalid: "
       "\"__b\" is not a valid label name for metric \"fine\""},
      {"the same descriptors again", {count, duration}, "duplicate metrics collector registration attempted"},
      {"a name of an earlier collector",
       {NewDesc("other", "h", {}), NewDesc("sentrova_ai_count", "Count of Sentrova AI analysis", {"type", "camera"})},
       "descriptor Desc{fqName: \"sentrova_ai_count\", help: \"Count of Sentrova AI analysis\", constLabels: {}, "
       "variableLabels: {type,camera}} already exists with the same fully-qualified name and const label values"},
      {"an earlier name with other labels",
       {NewDesc("sentrova_ai_count", "Count of Sentrova AI analysis", {"camera"})},
       "a previously registered descriptor with the same fully-qualified name as Desc{fqName: "
       "\"sentrova_ai_count\", help: \"Count of Sentrova AI analysis\", constLabels: {}, variableLabels: {camera}} "
       "has different label names or a different help string"},
      {"one name with two helps in one collector",
       {NewDesc("new_one", "a", {}), NewDesc("new_one", "b", {})},
       "descriptors reported by collector have inconsistent label names or help strings for the same "
       "fully-qualified name, offending descriptor: Desc{fqName: \"new_one\", help: \"b\", constLabels: {}, "
       "variableLabels: {}}"},
  };
  // All cases run against the one registry, which still holds the collector registered above.
  for (const Case& c : cases) {
    EXPECT_EQ(registry.Register(std::make_shared<FakeCollector>(c.descs)).message(), c.error) << c.what;
  }

  // Failed registrations leave nothing behind: their new names are free.
  EXPECT_TRUE(
      registry.Register(std::make_shared<FakeCollector>(std::vector<DescPtr>{NewDesc("new_one", "b", {})})).ok());
  // Collectors that announce nothing are always accepted.
  EXPECT_TRUE(registry.Register(std::make_shared<FakeCollector>(std::vector<DescPtr>{})).ok());
  // Two collectors without descriptors do not count as duplicates of each other.
  EXPECT_TRUE(registry.Register(std::make_shared<FakeCollector>(std::vector<DescPtr>{})).ok());
}

TEST(RegistryTest, SortsFamiliesSamplesAndLabels) {
  const DescPtr b = NewDesc("b_metric", "B", {"zone", "camera"});
  const DescPtr a = NewDesc("a_metric", "A", {});
  // The samples are sent out of order on purpose, and their values 1 to 4 tell afterwards which is
  // which.
  const GatherResult result = GatherOnce({
      Sample(b, ValueType::Gauge, 1, {"z1", "Cam2"}),
      Sample(b, ValueType::Gauge, 2, {"z2", "Cam1"}),
      Sample(b, ValueType::Gauge, 3, {"z1", "Cam1"}),
      Sample(a, ValueType::Counter, 4, {}),
  });
  ASSERT_TRUE(result.ok()) << result.ErrorText();
  ASSERT_EQ(result.families.size(), 2u);
  EXPECT_EQ(result.families[0].name, "a_metric");
  EXPECT_EQ(result.families[0].type, ValueType::Counter);
  const MetricFamily& family = result.families[1];
  EXPECT_EQ(family.name, "b_metric");
  EXPECT_EQ(family.help, "B");
  EXPECT_EQ(family.type, ValueType::Gauge);
  std::vector<std::string> order;
  for (const auto& sample : family.samples) {
    ASSERT_EQ(sample.labels.size(), 2u);
    // The descriptor names zone first, but labels come out sorted by name.
    EXPECT_EQ(sample.labels[0].name, "camera");
    EXPECT_EQ(sample.labels[1].name, "zone");
    order.push_back(sample.labels[0].value + "/" + sample.labels[1].value + "=" + std::to_string(int(sample.value)));
  }
  // Samples are ordered by their label values, camera before zone as the labels now stand. The one
  // sent third, Cam1 in z1, therefore comes first, and Cam2 last although it was sent first.
  EXPECT_EQ(order, (std::vector<std::string>{"Cam1/z1=3", "Cam1/z2=2", "Cam2/z1=1"}));
}

TEST(RegistryTest, GatheringFailures) {
  const DescPtr status = NewDesc("sentrova_camera_status", "Status", {"camera"});
  // Differs from `status` only in its help text.
  const DescPtr otherHelp = NewDesc("sentrova_camera_status", "Other", {"camera"});
  struct Case {
    const char* what;
    std::vector<Metric> metrics;
    std::string error;
    size_t samplesKept;
  };
  // Each case sends one good sample and one that is refused, and the good one is kept. The first
  // sample of a name settles its type and help, so the Counter sent after a Gauge is the wrong
  // one. In the last case the bad sample comes first and does not stop the next. Its byte 0xff is
  // written in octal, \377, in the metric text and in hex, \xff, in the quoted value.
  const Case cases[] = {
      {"same name and label values",
       {Sample(status, ValueType::Gauge, 1, {"Cam1"}), Sample(status, ValueType::Gauge, 2, {"Cam1"})},
       "collected metric \"sentrova_camera_status\" { label:<name:\"camera\" value:\"Cam1\" > gauge:<value:2 > } "
       "was collected before with the same name and label values",
       1},
      {"other type",
       {Sample(status, ValueType::Gauge, 1, {"Cam1"}), Sample(status, ValueType::Counter, 2, {"Cam2"})},
       "collected metric sentrova_camera_status label:<name:\"camera\" value:\"Cam2\" > counter:<value:2 >  "
       "should be a Gauge",
       1},
      {"other help",
       {Sample(status, ValueType::Gauge, 1, {"Cam1"}), Sample(otherHelp, ValueType::Gauge, 2, {"Cam2"})},
       "collected metric sentrova_camera_status label:<name:\"camera\" value:\"Cam2\" > gauge:<value:2 >  has help "
       "\"Other\" but should have \"Status\"",
       1},
      {"label value not UTF-8",
       {Sample(status, ValueType::Gauge, 1, {"Cam\xff"}), Sample(status, ValueType::Gauge, 1, {"Cam1"})},
       "collected metric \"sentrova_camera_status\" { label:<name:\"camera\" value:\"Cam\\377\" > gauge:<value:1 > "
       "} has a label named \"camera\" whose value is not utf8: \"Cam\\xff\"",
       1},
  };
  for (const Case& c : cases) {
    const GatherResult result = GatherOnce(c.metrics);
    ASSERT_EQ(result.errors.size(), 1u) << c.what;
    EXPECT_EQ(result.errors[0], c.error) << c.what;
    // A single error stands by itself, without the count and list marks that several get.
    EXPECT_EQ(result.ErrorText(), c.error) << c.what;
    ASSERT_EQ(result.families.size(), 1u) << c.what;
    EXPECT_EQ(result.families[0].samples.size(), c.samplesKept) << c.what;
  }

  // Invalid text as the only sample of a name leaves no empty family behind.
  const GatherResult lone = GatherOnce({Sample(status, ValueType::Gauge, 1, {"\xc3"})});
  // 0xc3 begins a two-byte UTF-8 sequence, and its second byte is absent.
  EXPECT_FALSE(lone.ok());
  EXPECT_TRUE(lone.families.empty());
}

TEST(RegistryTest, SeveralErrorsAreListed) {
  const DescPtr up = NewDesc("up", "Up", {});
  const GatherResult result = GatherOnce(
      {Sample(up, ValueType::Gauge, 1, {}), Sample(up, ValueType::Gauge, 1, {}), Sample(up, ValueType::Gauge, 1, {})});
  const std::string one =
      "collected metric \"up\" { gauge:<value:1 > } was collected before with the same name and label values";
  // The first of the three equal samples is kept and each later one is an error of its own, so
  // there are two, listed even though their texts are the same.
  EXPECT_EQ(result.ErrorText(), "2 error(s) occurred:\n* " + one + "\n* " + one);
}

TEST(RegistryTest, AcceptsSamplesOfUnannouncedDescriptors) {
  const DescPtr announced = NewDesc("sentrova_ai_count", "Count", {});
  const DescPtr unannounced = NewDesc("sentrova_exporter_errors", "sentrova_exporter errors", {"function"});
  Registry registry;
  ASSERT_TRUE(registry
                  .Register(std::make_shared<FakeCollector>(
                      std::vector<DescPtr>{announced},
                      [&](MetricSink& sink) { sink.Send(Sample(unannounced, ValueType::Counter, 0, {"Sentrova"})); }))
                  .ok());
  const GatherResult result = registry.Gather();
  ASSERT_TRUE(result.ok()) << result.ErrorText();
  // The announced descriptor got no sample, and announcing alone makes no family.
  ASSERT_EQ(result.families.size(), 1u);
  EXPECT_EQ(result.families[0].name, "sentrova_exporter_errors");
}

TEST(RegistryTest, CollectorsRunConcurrently) {
  // Each collector waits for the other to have started: with collectors run
  // one after the other, the first would wait in vain.
  std::promise<void> firstStarted, secondStarted;
  // The futures are crossed: the one for the first collector becomes ready when the second has
  // started. They are shared futures because std::function needs a callable that can be copied,
  // and a plain future cannot be.
  auto firstSeen = secondStarted.get_future().share();
  auto secondSeen = firstStarted.get_future().share();
  const DescPtr a = NewDesc("a", "A", {});
  const DescPtr b = NewDesc("b", "B", {});
  auto collector = [](std::promise<void>& mine, std::shared_future<void> other, DescPtr desc) {
    // `mine` is held by reference, so the promises have to outlive the gathering.
    return std::make_shared<FakeCollector>(std::vector<DescPtr>{desc}, [&mine, other, desc](MetricSink& sink) {
      // A promise can be set only once, so this registry can be gathered only once; a second time
      // would throw here.
      mine.set_value();
      // The limit turns a missed meeting into a sample of 0, where an unlimited wait would hang
      // the test.
      const bool met = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      sink.Send(Sample(desc, ValueType::Gauge, met ? 1 : 0, {}));
    });
  };
  Registry registry;
  ASSERT_TRUE(registry.Register(collector(firstStarted, firstSeen, a)).ok());
  ASSERT_TRUE(registry.Register(collector(secondStarted, secondSeen, b)).ok());
  const GatherResult result = registry.Gather();
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.families.size(), 2u);
  // Run one after the other, the collector that went first would report 0 after five seconds, and
  // the other 1.
  EXPECT_EQ(result.families[0].samples[0].value, 1);
  EXPECT_EQ(result.families[1].samples[0].value, 1);
}

TEST(RegistryTest, BriefCollectorsRunOnTheGatheringThread) {
  // Each brief collector runs where Gather was called, while the pool has
  // idle threads to hand it to; the others still run concurrently.
  std::promise<void> firstStarted, secondStarted;
  auto firstSeen = secondStarted.get_future().share();
  auto secondSeen = firstStarted.get_future().share();
  const DescPtr a = NewDesc("a", "A", {});
  const DescPtr b = NewDesc("b", "B", {});
  auto waiting = [](std::promise<void>& mine, std::shared_future<void> other, DescPtr desc) {
    return std::make_shared<FakeCollector>(std::vector<DescPtr>{desc}, [&mine, other, desc](MetricSink& sink) {
      mine.set_value();
      const bool met = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      sink.Send(Sample(desc, ValueType::Gauge, met ? 1 : 0, {}));
    });
  };
  auto brief = [](DescPtr desc) {
    // The thread id is taken when the collector is made, which is on the test's thread, the same
    // that calls Gather below. The sample is 1 only if Collect runs there too.
    return std::make_shared<FakeCollector>(
        std::vector<DescPtr>{desc},
        [gathering = std::this_thread::get_id(), desc](MetricSink& sink) {
          sink.Send(Sample(desc, ValueType::Gauge, std::this_thread::get_id() == gathering ? 1 : 0, {}));
        },
        true);
  };
  Registry registry;
  // Brief and waiting collectors are registered in turn, so the result does not rest on the brief
  // ones all coming first or last.
  ASSERT_TRUE(registry.Register(brief(NewDesc("c", "C", {}))).ok());
  ASSERT_TRUE(registry.Register(waiting(firstStarted, firstSeen, a)).ok());
  ASSERT_TRUE(registry.Register(brief(NewDesc("d", "D", {}))).ok());
  ASSERT_TRUE(registry.Register(waiting(secondStarted, secondSeen, b)).ok());
  const GatherResult result = registry.Gather();
  ASSERT_TRUE(result.ok()) << result.ErrorText();
  ASSERT_EQ(result.families.size(), 4u);
  // For "a" and "b" a 1 means that each saw the other start, for "c" and "d" that they ran on the
  // calling thread.
  for (const MetricFamily& family : result.families) EXPECT_EQ(family.samples.at(0).value, 1) << family.name;
}

}  // namespace
}  // namespace metrics
