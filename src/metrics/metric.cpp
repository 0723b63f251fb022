/*
 * Builds one constant sample from a descriptor and its label values, refusing a missing or invalid
 * descriptor or a wrong number of values before anything is built.
 */
#include "metrics/metric.h"

#include <string>
#include <utility>
#include <vector>

#include "metrics/quoting.h"
#include "metrics/utf8.h"

namespace metrics {

common::Result<Metric> NewConstMetric(DescPtr desc, ValueType type, double value,
                                      std::initializer_list<common::SharedText> labelValues,
                                      std::pmr::memory_resource* labelMemory) {
  if (!desc) return common::Status::Error("constant metric without a descriptor");
  if (!desc->status().ok()) return desc->status();
  const size_t expected = desc->variableLabels().size();
  if (labelValues.size() != expected) {
    return common::Status::Error("inconsistent label cardinality: expected " + std::to_string(expected) +
                                 " label values but got " + std::to_string(labelValues.size()) + " in " +
                                 QuoteList(std::vector<std::string>(labelValues.begin(), labelValues.end())));
  }
  Metric metric{std::move(desc), type, true, {LabelPairs(expected, labelMemory), value}};
  // Read through metric.desc, since desc has been moved from. The label names are views into that
  // descriptor, which the metric keeps alive.
  const std::vector<std::string>& names = metric.desc->variableLabels();
  const std::vector<uint32_t>& places = metric.desc->labelPlaces();
  size_t i = 0;
  for (const common::SharedText& labelValue : labelValues) {
    // Values come in the descriptor's order but are stored sorted by name: for labels {"b", "a"}
    // the places are {1, 0}, so the first value goes to labels[1].
    LabelPair& pair = metric.sample.labels[places[i]];
    pair.name = names[i];
    pair.value = labelValue;
    metric.labelsValidUtf8 = metric.labelsValidUtf8 && IsValidUtf8(labelValue);
    ++i;
  }
  return metric;
}

}  // namespace metrics
