#pragma once
// The collector interface: a registry asks each collector for its
// descriptors once, at registration, and for its samples on every gathering.

#include <memory_resource>

#include "metrics/desc.h"
#include "metrics/metric.h"

namespace metrics {

// Receives descriptors. Safe to call from several threads at once.
class DescSink {
 public:
  virtual ~DescSink() = default;
  virtual void Send(DescPtr desc) = 0;
};

// Receives samples. Safe to call from several threads at once.
class MetricSink {
 public:
  virtual ~MetricSink() = default;
  virtual void Send(Metric metric) = 0;
  // The memory that the samples sent here take their label pairs from
  // (NewConstMetric), which lives as long as what the sink makes of them:
  // the heap, unless the sink keeps memory of its own.
  virtual std::pmr::memory_resource* LabelMemory() { return std::pmr::get_default_resource(); }
};

class Collector {
 public:
  virtual ~Collector() = default;
  // Sends every descriptor that this collector may use; repeats are allowed.
  virtual void Describe(DescSink& sink) = 0;
  // Sends the samples of one gathering and returns when all are sent. May
  // run several times at once, for concurrent gatherings.
  virtual void Collect(MetricSink& sink) = 0;
  // Whether Collect is only a few microseconds of work, which the registry
  // then runs on the gathering's own thread: handing it to another thread
  // (waking that thread, and the gathering's once it is done) costs more.
  virtual bool Brief() const { return false; }
};

}  // namespace metrics
