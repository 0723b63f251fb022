#pragma once
// The collector interface: a registry asks each collector for its
// descriptors once, at registration, and for its samples on every gathering.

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
};

class Collector {
 public:
  virtual ~Collector() = default;
  // Sends every descriptor that this collector may use; repeats are allowed.
  virtual void Describe(DescSink& sink) = 0;
  // Sends the samples of one gathering and returns when all are sent. May
  // run several times at once, for concurrent gatherings.
  virtual void Collect(MetricSink& sink) = 0;
};

}  // namespace metrics
