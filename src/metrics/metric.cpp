#include "metrics/metric.h"

#include <string>
#include <utility>
#include <vector>

#include "metrics/quoting.h"

namespace metrics {

common::Result<Metric> NewConstMetric(DescPtr desc, ValueType type, double value,
                                      std::initializer_list<std::string_view> labelValues) {
  if (!desc) return common::Status::Error("constant metric without a descriptor");
  if (!desc->status().ok()) return desc->status();
  const size_t expected = desc->variableLabels().size();
  if (labelValues.size() != expected) {
    return common::Status::Error("inconsistent label cardinality: expected " + std::to_string(expected) +
                                 " label values but got " + std::to_string(labelValues.size()) + " in " +
                                 QuoteList(std::vector<std::string>(labelValues.begin(), labelValues.end())));
  }
  Metric metric{std::move(desc), type, {}};
  metric.sample.value = value;
  metric.sample.labels.resize(expected);
  const std::vector<std::string>& names = metric.desc->variableLabels();
  const std::vector<uint32_t>& places = metric.desc->labelPlaces();
  size_t i = 0;
  for (std::string_view labelValue : labelValues) {
    LabelPair& pair = metric.sample.labels[places[i]];
    pair.name = names[i];
    pair.value = labelValue;
    ++i;
  }
  return metric;
}

}  // namespace metrics
