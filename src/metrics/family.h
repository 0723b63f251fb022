#pragma once
// Gathered metrics: families of samples, as the encoders write them.

#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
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

// The label pairs of a sample. A gathering takes them from memory of its
// own, which its families keep (MetricFamily::labelMemory), so that a
// sample is no allocation of its own; a copy, or a list built apart from a
// gathering, is on the heap.
using LabelPairs = std::pmr::vector<LabelPair>;

struct Sample {
  LabelPairs labels;  // sorted by name
  double value = 0;
};

struct MetricFamily {
  MetricFamily() = default;
  MetricFamily(std::string familyName, std::string familyHelp, ValueType familyType,
               std::vector<Sample> familySamples = {})
      : name(std::move(familyName)), help(std::move(familyHelp)), type(familyType), samples(std::move(familySamples)) {}

  // Where the samples of a gathering keep their labels; first, so that it
  // outlives them.
  std::shared_ptr<std::pmr::memory_resource> labelMemory;
  std::string name;
  std::string help;
  ValueType type = ValueType::Untyped;
  std::vector<Sample> samples;      // sorted by label values
  std::vector<DescPtr> descs = {};  // the owners of the samples' label names
};

}  // namespace metrics
