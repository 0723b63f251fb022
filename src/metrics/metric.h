#pragma once
// Constant samples, as collectors send them during a gathering.

#include <initializer_list>
#include <string_view>

#include "common/status.h"
#include "metrics/desc.h"
#include "metrics/family.h"

namespace metrics {

// One sample of a descriptor, built as its family will hold it: the
// registry moves `sample` into the family, so that a gathering never holds
// a sample both as sent and as gathered.
struct Metric {
  DescPtr desc;
  ValueType type = ValueType::Untyped;
  Sample sample;  // labels named as the descriptor's, sorted by name
};

// A constant sample; the label values are given in the order of the
// descriptor's labels. Fails when the descriptor is invalid or the number
// of label values differs from the descriptor's labels. Label values are
// checked for valid UTF-8 when the registry gathers.
common::Result<Metric> NewConstMetric(DescPtr desc, ValueType type, double value,
                                      std::initializer_list<std::string_view> labelValues);

}  // namespace metrics
