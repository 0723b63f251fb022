#pragma once
// Gathered metrics: families of samples, as the encoders write them.

#include <string>
#include <vector>

#include "metrics/desc.h"

namespace metrics {

struct LabelPair {
  std::string name;
  std::string value;
};

struct Sample {
  std::vector<LabelPair> labels;  // sorted by name
  double value = 0;
};

struct MetricFamily {
  std::string name;
  std::string help;
  ValueType type = ValueType::Untyped;
  std::vector<Sample> samples;  // sorted by label values
};

}  // namespace metrics
