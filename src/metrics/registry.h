#pragma once
// A registry holds collectors and gathers their samples into families.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/status.h"
#include "metrics/collector.h"
#include "metrics/family.h"

namespace metrics {

struct GatherResult {
  std::vector<MetricFamily> families;  // sorted by name
  std::vector<std::string> errors;     // empty when the gathering succeeded

  bool ok() const { return errors.empty(); }
  // No error: "". One error: its text. Several: "%d error(s) occurred:"
  // and a line "* <error>" for each.
  std::string ErrorText() const;
};

class Registry {
 public:
  // Calls the collector's Describe and checks its descriptors: valid names,
  // and no clash with the descriptors of collectors registered before.
  // Repeats of one descriptor within a collector count once.
  common::Status Register(std::shared_ptr<Collector> collector);

  // Runs every collector's Collect as a task of its own (a brief one on
  // this thread, the others on the collection pool, or on this thread when
  // no pool thread is free) and merges the samples. Samples are not checked against the announced descriptors. A
  // gathering fails on two samples of one name with the same label values,
  // on samples of one name that differ in type or help, and on label
  // values that are not valid UTF-8; the families gathered are returned
  // all the same.
  GatherResult Gather();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Collector>> collectors_;
  // Help and sorted label names of every registered descriptor, by name.
  std::map<std::string, std::string> dimensionsByName_;
  // The descriptor names of each registered collector that announced any.
  std::vector<std::set<std::string>> descNamesByCollector_;
};

}  // namespace metrics
