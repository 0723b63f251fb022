#pragma once
// The runtime statistics of this process, under the names that Prometheus
// clients use: process_cpu_seconds_total, process_resident_memory_bytes,
// process_virtual_memory_bytes, process_open_fds, process_max_fds and
// process_start_time_seconds.

#include <memory>

#include "metrics/collector.h"

namespace metrics {

std::shared_ptr<Collector> NewProcessCollector();

}  // namespace metrics
