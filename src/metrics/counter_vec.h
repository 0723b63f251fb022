#pragma once
// A family of counters told apart by label values.

#include <string>
#include <vector>

#include "metrics/desc.h"

namespace metrics {

struct CounterOpts {
  std::string nameSpace;
  std::string subsystem;
  std::string name;
  std::string help;
};

class CounterVec {
 public:
  CounterVec(const CounterOpts& opts, std::vector<std::string> labelNames);

  // The descriptor shared by every child of the vector.
  const DescPtr& desc() const { return desc_; }

 private:
  DescPtr desc_;
};

}  // namespace metrics
