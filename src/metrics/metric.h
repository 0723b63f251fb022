#pragma once
// Constant samples, as collectors send them during a gathering.

#include <initializer_list>
#include <memory_resource>

#include "common/shared_text.h"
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
  // Every label value was found well-formed UTF-8 when the sample was made,
  // while its bytes were at hand, so that the registry need not read them
  // again; when false, the registry checks them.
  bool labelsValidUtf8 = false;
  Sample sample;  // labels named as the descriptor's, sorted by name
};

// A constant sample; the label values are given in the order of the
// descriptor's labels. Fails when the descriptor is invalid or the number
// of label values differs from the descriptor's labels. A label value that
// is not valid UTF-8 does not fail here: the registry reports it when it
// gathers. The values are shared with the caller's texts, not copied; the
// list of label pairs is taken from `labelMemory` (a sink's LabelMemory, as
// a rule).
common::Result<Metric> NewConstMetric(DescPtr desc, ValueType type, double value,
                                      std::initializer_list<common::SharedText> labelValues,
                                      std::pmr::memory_resource* labelMemory = std::pmr::get_default_resource());

}  // namespace metrics
