#pragma once
// Metric descriptors: what a metric is called, what it means and which
// labels its samples carry.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace metrics {

enum class ValueType { Counter, Gauge, Untyped };

// "counter", "gauge" or "untyped": the word of the text format's "# TYPE"
// line, which the other spellings of a type (upper case in the protobuf
// text, capitalised in messages) are made from.
std::string_view ValueTypeWord(ValueType type);

class Desc {
 public:
  // A descriptor with variable labels and no constant labels. An invalid
  // metric or label name, or a label name given twice, is kept in status()
  // and makes registration fail.
  Desc(std::string fqName, std::string help, std::vector<std::string> variableLabels);

  const std::string& fqName() const { return fqName_; }
  const std::string& help() const { return help_; }
  const std::vector<std::string>& variableLabels() const { return variableLabels_; }
  // The place of each variable label among the labels sorted by name, where
  // a sample keeps it: found once here rather than for every sample.
  const std::vector<uint32_t>& labelPlaces() const { return labelPlaces_; }
  const common::Status& status() const { return status_; }

  // The descriptor as registration errors show it:
  // Desc{fqName: "x", help: "h", constLabels: {}, variableLabels: {a,b}}
  std::string String() const;

 private:
  std::string fqName_;
  std::string help_;
  std::vector<std::string> variableLabels_;
  std::vector<uint32_t> labelPlaces_;
  common::Status status_;
};

using DescPtr = std::shared_ptr<const Desc>;

DescPtr NewDesc(std::string fqName, std::string help, std::vector<std::string> variableLabels);

// Joins the non-empty parts with "_": ("process", "", "open_fds") gives
// "process_open_fds".
std::string BuildFQName(std::string_view nameSpace, std::string_view subsystem, std::string_view name);

// Metric names match [a-zA-Z_:][a-zA-Z0-9_:]*; label names match
// [a-zA-Z_][a-zA-Z0-9_]* and do not begin with "__".
bool IsValidMetricName(std::string_view name);
bool IsValidLabelName(std::string_view name);

}  // namespace metrics
