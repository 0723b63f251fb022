#pragma once
// The catalogue's entries as the scrape pass uses them, their names and
// labels, made here so that the pass's tests need no layer above it.

#include <vector>

#include "metric_info/metric_info.h"

namespace sentrova::testing_support {

struct Catalogue {
  metric_info::MetricInfo primary;
  std::vector<metric_info::MetricInfo> secondary;
};

Catalogue MakeCatalogue();

}  // namespace sentrova::testing_support
