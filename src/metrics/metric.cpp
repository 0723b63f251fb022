#include "metrics/metric.h"

#include <utility>

#include "metrics/quoting.h"

namespace metrics {

common::Result<Metric> NewConstMetric(DescPtr desc, ValueType type, double value,
                                      std::vector<std::string> labelValues) {
  if (!desc) return common::Status::Error("constant metric without a descriptor");
  if (!desc->status().ok()) return desc->status();
  const size_t expected = desc->variableLabels().size();
  if (labelValues.size() != expected) {
    return common::Status::Error("inconsistent label cardinality: expected " + std::to_string(expected) +
                                 " label values but got " + std::to_string(labelValues.size()) + " in " +
                                 QuoteList(labelValues));
  }
  return Metric{std::move(desc), type, value, std::move(labelValues)};
}

}  // namespace metrics
