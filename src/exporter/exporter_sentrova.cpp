/*
 * Connects the catalogue to the registry's gathering. The constructor resolves the collecting
 * entries once, and Collect then turns each of them into a task that writes to the caller's sink.
 * Describe covers all entries, collecting or not.
 */
#include "exporter/exporter_sentrova.h"

#include <functional>
#include <utility>
#include <vector>

#include "exporter/catalogue.h"
#include "metrics/task_pool.h"

namespace exporter {

ExporterSentrova::ExporterSentrova(const Metrics& catalogue, std::string logpath)
    : sentrovaServerMetrics_(catalogue), logpath_(std::move(logpath)) {
  for (const auto& [number, entry] : sentrovaServerMetrics_) {
    // Points into the catalogue's map, whose elements stay in place while they exist.
    if (entry.Collect) collecting_.push_back({&entry, SecondaryEntries(entry)});
  }
}

void ExporterSentrova::Describe(metrics::DescSink& ch) {
  for (const auto& [number, entry] : sentrovaServerMetrics_) {
    ch.Send(entry.Desc);
    ch.Send(entry.Timer);
  }
}

void ExporterSentrova::Collect(metrics::MetricSink& ch) {
  std::vector<std::function<void()>> tasks;
  tasks.reserve(collecting_.size());
  for (const Collecting& each : collecting_) {
    // Calling an empty std::function would throw.
    if (!each.entry->Function) continue;
    // Capturing by reference works because RunAll returns only after the tasks have finished.
    tasks.emplace_back([&ch, &each, this] { each.entry->Function(ch, *each.entry, each.secondary, logpath_); });
  }
  metrics::CollectionPool().RunAll(tasks);
}

std::shared_ptr<ExporterSentrova> NewExporterSentrova(const Metrics& selectedServerMetrics, std::string logpath) {
  return std::make_shared<ExporterSentrova>(selectedServerMetrics, std::move(logpath));
}

std::vector<MetricInfo> SecondaryEntries(const MetricInfo& m) {
  std::vector<MetricInfo> secMet;
  if (m.SecondaryCollect) {
    const Metrics& catalogue = sentrovaServerMetrics();
    for (int number : *m.SecondaryCollect) {
      // Copies the entry, so the list does not depend on the map.
      if (auto found = catalogue.find(number); found != catalogue.end()) secMet.push_back(found->second);
    }
  }
  return secMet;
}

}  // namespace exporter
