/*
 * Reports this process's own resource figures as samples without labels. Each gathering reads the
 * figures afresh and sends them through one helper, using descriptors made once with the
 * collector. Nothing changes after construction, so concurrent gatherings need no lock here.
 */
#include "metrics/process_collector.h"

#include "platform/process_stats.h"

namespace metrics {
namespace {

class ProcessCollector final : public Collector {
 public:
  void Describe(DescSink& sink) override {
    // The descriptor of the handle limit is announced even though Collect may leave its sample
    // out, since registration comes before any figure is read.
    for (const DescPtr& desc : {cpu_, resident_, virtual_, openFds_, maxFds_, startTime_}) sink.Send(desc);
  }

  // When the figures cannot be read, this gathering has no process samples.
  void Collect(MetricSink& sink) override {
    const auto stats = platform::ReadProcessStats();
    if (!stats.ok()) return;
    // CPU time only grows, hence a counter; the other figures are gauges.
    Send(sink, cpu_, ValueType::Counter, stats->cpuSeconds);
    Send(sink, resident_, ValueType::Gauge, stats->residentBytes);
    Send(sink, virtual_, ValueType::Gauge, stats->virtualBytes);
    Send(sink, openFds_, ValueType::Gauge, stats->openHandles);
    // No limit, no maximum to report.
    if (stats->maxHandles > 0) Send(sink, maxFds_, ValueType::Gauge, stats->maxHandles);
    Send(sink, startTime_, ValueType::Gauge, stats->startTimeSeconds);
  }

  // A few reads of files the system keeps in memory.
  bool Brief() const override { return true; }

 private:
  static void Send(MetricSink& sink, const DescPtr& desc, ValueType type, double value) {
    // The empty list matches descriptors without labels; a value here would fail the count check
    // in NewConstMetric.
    auto metric = NewConstMetric(desc, type, value, {});
    // A sample that cannot be built is dropped alone, and the rest are still sent.
    if (metric.ok()) sink.Send(std::move(metric).value());
  }

  const DescPtr cpu_ = NewDesc("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.", {});
  const DescPtr resident_ = NewDesc("process_resident_memory_bytes", "Resident memory size in bytes.", {});
  const DescPtr virtual_ = NewDesc("process_virtual_memory_bytes", "Virtual memory size in bytes.", {});
  const DescPtr openFds_ = NewDesc("process_open_fds", "Number of open file descriptors.", {});
  const DescPtr maxFds_ = NewDesc("process_max_fds", "Maximum number of open file descriptors.", {});
  const DescPtr startTime_ =
      NewDesc("process_start_time_seconds", "Start time of the process since unix epoch in seconds.", {});
};

}  // namespace

std::shared_ptr<Collector> NewProcessCollector() { return std::make_shared<ProcessCollector>(); }

}  // namespace metrics
