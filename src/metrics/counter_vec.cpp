/*
 * Builds the one descriptor of a counter family from its name parts, help and labels.
 */
#include "metrics/counter_vec.h"

#include <utility>

namespace metrics {

CounterVec::CounterVec(const CounterOpts& opts, std::vector<std::string> labelNames)
    : desc_(NewDesc(BuildFQName(opts.nameSpace, opts.subsystem, opts.name), opts.help, std::move(labelNames))) {}

}  // namespace metrics
