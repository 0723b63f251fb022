/*
 * Builds metric descriptors and checks their names. A bad name does not stop construction: the
 * verdict of Validate is kept as the status and the label places are computed either way, so a
 * caller has to look at status() before relying on a descriptor. BuildFQName joins its parts
 * without checking them; the result is judged once a Desc is made from it.
 */
#include "metrics/desc.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <utility>

#include "metrics/quoting.h"

namespace metrics {
namespace {

// Plain range tests do not depend on the locale, and a byte outside ASCII fails them even where
// char is signed.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

common::Status Validate(const std::string& fqName, const std::vector<std::string>& labels) {
  if (!IsValidMetricName(fqName)) {
    return common::Status::Error(Quote(fqName) + " is not a valid metric name");
  }
  for (const std::string& label : labels) {
    if (!IsValidLabelName(label)) {
      return common::Status::Error(Quote(label) + " is not a valid label name for metric " + Quote(fqName));
    }
  }
  // The set drops repeats: {a, b, a} leaves 2 names against 3 labels.
  if (std::set<std::string>(labels.begin(), labels.end()).size() != labels.size()) {
    return common::Status::Error("duplicate label names in constant and variable labels for metric " + Quote(fqName));
  }
  return {};
}

// Ties (a label named twice) keep their order, so that the places differ
// even for the invalid descriptor.
std::vector<uint32_t> PlacesByName(const std::vector<std::string>& labels) {
  // byName lists label indexes in name order, and the last loop inverts it. For {c, a, b} byName
  // is {1, 2, 0}, which gives the places {2, 0, 1}: c comes last, a first.
  std::vector<uint32_t> byName(labels.size());
  std::iota(byName.begin(), byName.end(), 0u);
  std::stable_sort(byName.begin(), byName.end(), [&labels](uint32_t a, uint32_t b) { return labels[a] < labels[b]; });
  std::vector<uint32_t> places(labels.size());
  for (uint32_t place = 0; place < byName.size(); ++place) places[byName[place]] = place;
  return places;
}

}  // namespace

// Members are initialised in the order of their declaration, so labelPlaces_ and status_ must stay
// declared after the members they read. They read members because the parameters have been moved
// from by then.
Desc::Desc(std::string fqName, std::string help, std::vector<std::string> variableLabels)
    : fqName_(std::move(fqName)),
      help_(std::move(help)),
      variableLabels_(std::move(variableLabels)),
      labelPlaces_(PlacesByName(variableLabels_)),
      status_(Validate(fqName_, variableLabels_)) {}

std::string Desc::String() const {
  std::string labels;
  for (size_t i = 0; i < variableLabels_.size(); ++i) {
    if (i > 0) labels += ',';
    labels += variableLabels_[i];
  }
  return "Desc{fqName: " + Quote(fqName_) + ", help: " + Quote(help_) + ", constLabels: {}, variableLabels: {" +
         labels + "}}";
}

DescPtr NewDesc(std::string fqName, std::string help, std::vector<std::string> variableLabels) {
  return std::make_shared<const Desc>(std::move(fqName), std::move(help), std::move(variableLabels));
}

std::string BuildFQName(std::string_view nameSpace, std::string_view subsystem, std::string_view name) {
  std::string out;
  for (std::string_view part : {nameSpace, subsystem, name}) {
    if (part.empty()) continue;
    // Testing the output rather than the position avoids a leading underscore when the first parts
    // are empty.
    if (!out.empty()) out += '_';
    out += part;
  }
  return out;
}

bool IsValidMetricName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = IsAsciiLetter(c) || c == '_' || c == ':' || (i > 0 && IsAsciiDigit(c));
    if (!ok) return false;
  }
  return true;
}

bool IsValidLabelName(std::string_view name) {
  if (name.empty() || name.starts_with("__")) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = IsAsciiLetter(c) || c == '_' || (i > 0 && IsAsciiDigit(c));
    if (!ok) return false;
  }
  return true;
}

std::string_view ValueTypeWord(ValueType type) {
  switch (type) {
    case ValueType::Counter: return "counter";
    case ValueType::Gauge: return "gauge";
    case ValueType::Untyped: break;
  }
  return "untyped";
}

}  // namespace metrics
