#pragma once
// Constant samples, as collectors send them during a gathering.

#include <string>
#include <vector>

#include "common/status.h"
#include "metrics/desc.h"

namespace metrics {

// One sample: a value for one set of label values of a descriptor.
struct Metric {
  DescPtr desc;
  ValueType type = ValueType::Untyped;
  double value = 0;
  std::vector<std::string> labelValues;  // in the order of desc->variableLabels()
};

// A constant sample. Fails when the descriptor is invalid or the number of
// label values differs from the descriptor's labels. Label values are
// checked for valid UTF-8 when the registry gathers.
common::Result<Metric> NewConstMetric(DescPtr desc, ValueType type, double value, std::vector<std::string> labelValues);

}  // namespace metrics
