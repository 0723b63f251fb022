/*
 * Checks metric descriptors and what is built from them: the rules for names, the joining of name
 * parts, and const metrics that pair label values with a descriptor's labels. NewDesc returns a
 * descriptor even for bad input and keeps the error in its status(), so a mistake shows up there
 * or when NewConstMetric is given that descriptor.
 */
#include "metrics/desc.h"

#include <gtest/gtest.h>

#include "metrics/counter_vec.h"
#include "metrics/metric.h"

namespace metrics {
namespace {

TEST(DescTest, NameValidity) {
  struct Case {
    const char* name;
    bool metric;
    bool label;
  };
  // A colon is allowed in metric names but not in labels, and a leading "__" rules out a label but
  // not a metric. Digits may stand anywhere but first, and letters outside ASCII are refused for
  // both.
  const Case cases[] = {
      {"sentrova_ai_count", true, true},
      {"_x", true, true},
      {"a:b", true, false},
      {":a", true, false},
      {"__name", true, false},
      {"a1", true, true},
      {"1a", false, false},
      {"", false, false},
      {"a-b", false, false},
      {"caf\xc3\xa9", false, false},
      {"a b", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidMetricName(c.name), c.metric) << c.name;
    EXPECT_EQ(IsValidLabelName(c.name), c.label) << c.name;
  }
}

TEST(DescTest, InvalidDescriptorKeepsItsError) {
  EXPECT_TRUE(NewDesc("sentrova_ok", "h", {"camera", "type"})->status().ok());
  EXPECT_EQ(NewDesc("9lives", "h", {})->status().message(), "\"9lives\" is not a valid metric name");
  EXPECT_EQ(NewDesc("m", "h", {"ok", "__bad"})->status().message(),
            "\"__bad\" is not a valid label name for metric \"m\"");
  EXPECT_EQ(NewDesc("m", "h", {"a", "a"})->status().message(),
            "duplicate label names in constant and variable labels for metric \"m\"");
}

TEST(DescTest, FullyQualifiedNamesSkipEmptyParts) {
  // Only non-empty parts are joined, so an empty middle part leaves one underscore, not two.
  EXPECT_EQ(BuildFQName("sentrova", "", "ai_count"), "sentrova_ai_count");
  EXPECT_EQ(BuildFQName("a", "b", "c"), "a_b_c");
  EXPECT_EQ(BuildFQName("", "", "c"), "c");
  EXPECT_EQ(BuildFQName("a", "", ""), "a");
}

TEST(DescTest, CounterVecBuildsItsDescriptor) {
  // The strings are two name prefixes, the name itself and the help text.
  const CounterVec vec({"sentrova", "", "exporter_errors", "sentrova_exporter errors"}, {"function"});
  EXPECT_EQ(vec.desc()->fqName(), "sentrova_exporter_errors");
  EXPECT_EQ(vec.desc()->help(), "sentrova_exporter errors");
  EXPECT_EQ(vec.desc()->variableLabels(), std::vector<std::string>{"function"});
}

TEST(DescTest, ConstMetricChecksDescriptorAndLabelCount) {
  // Values come in the descriptor's order; the sample keeps its pairs by
  // name, as its family will, and refers to the descriptor's names.
  const DescPtr desc = NewDesc("m", "h", {"zone", "camera", "kind"});
  // Values are matched by position first, z1 to zone and Cam1 to camera, and the pairs are then
  // ordered by label name.
  auto ok = NewConstMetric(desc, ValueType::Gauge, 2.5, {"z1", "Cam1", "k"});
  ASSERT_TRUE(ok.ok());
  std::vector<std::string> pairs;
  for (const LabelPair& pair : ok->sample.labels) pairs.push_back(std::string(pair.name) + "=" + pair.value);
  EXPECT_EQ(pairs, (std::vector<std::string>{"camera=Cam1", "kind=k", "zone=z1"}));
  // Compares addresses, not text: they agree only if the sample points into the descriptor's own
  // strings, so those must outlive the sample's names. Camera is first in the sample but second in
  // the descriptor, hence index 0 against 1.
  EXPECT_EQ(ok->sample.labels[0].name.data(), desc->variableLabels()[1].data());
  EXPECT_EQ(ok->sample.labels[2].name.data(), desc->variableLabels()[0].data());
  EXPECT_EQ(ok->sample.value, 2.5);

  EXPECT_EQ(NewConstMetric(desc, ValueType::Gauge, 1, {"x"}).status().message(),
            "inconsistent label cardinality: expected 3 label values but got 1 in []string{\"x\"}");
  // No labels are expected and none given, so it is the descriptor's kept error that makes this
  // fail. A null descriptor is reported as an error result too.
  EXPECT_FALSE(NewConstMetric(NewDesc("bad name", "h", {}), ValueType::Gauge, 1, {}).ok());
  EXPECT_FALSE(NewConstMetric(nullptr, ValueType::Gauge, 1, {}).ok());
}

}  // namespace
}  // namespace metrics
