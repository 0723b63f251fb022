#pragma once
// Gathered metrics: families of samples, as the encoders write them.

#include <string>
#include <string_view>
#include <vector>

#include "common/shared_text.h"
#include "metrics/desc.h"

namespace metrics {

// A label name is not copied into every sample: it refers to a name that
// outlives the sample, that of the sample's descriptor as a rule (which the
// family then keeps in `descs`). The value is shared with where it came
// from, the parser state as a rule.
struct LabelPair {
  std::string_view name;
  common::SharedText value;
};

struct Sample {
  std::vector<LabelPair> labels;  // sorted by name
  double value = 0;
};

struct MetricFamily {
  std::string name;
  std::string help;
  ValueType type = ValueType::Untyped;
  std::vector<Sample> samples;      // sorted by label values
  std::vector<DescPtr> descs = {};  // the owners of the samples' label names
};

}  // namespace metrics
