#include "sentrova/state_merge.h"

#include <iterator>
#include <utility>

namespace sentrova {
namespace {

// Adds the counts of `later` to `into`; keys new to `into` are moved over.
template <typename Map>
void AddCounts(Map& into, Map& later) {
  for (auto it = later.begin(); it != later.end();) {
    const auto next = std::next(it);
    if (const auto found = into.find(it->first); found != into.end()) {
      found->second += it->second;
    } else {
      into.insert(later.extract(it));
    }
    it = next;
  }
}

// The inner values of `later` replace those of `into`, key by key; a key
// that `later` lacks keeps its value.
template <typename Map>
void OverwriteInner(Map& into, Map& later) {
  for (auto& [key, values] : later) {
    auto& target = into[key];
    for (auto& [name, value] : values) target[name] = std::move(value);
  }
}

}  // namespace

void MergeLaterState(ParserState& state, ParserState& later) {
  state.timeoutcount += later.timeoutcount;
  state.restartCount += later.restartCount;
  state.aiErrorCount += later.aiErrorCount;
  state.aiRestartingCount += later.aiRestartingCount;
  state.aiRestartedCount += later.aiRestartedCount;
  state.servererrorcount += later.servererrorcount;
  state.notrespondingcount += later.notrespondingcount;
  state.errorMetricsTotal += later.errorMetricsTotal;
  state.warningMetricsTotal += later.warningMetricsTotal;
  state.parseErrorsTotal += later.parseErrorsTotal;

  AddCounts(state.triggerCount, later.triggerCount);
  AddCounts(state.pushCount, later.pushCount);
  AddCounts(state.errorMetrics, later.errorMetrics);
  AddCounts(state.warningMetrics, later.warningMetrics);
  AddCounts(state.parseErrors, later.parseErrors);
  if (!later.profileCount.empty()) {
    for (auto& [profile, active] : state.profileCount) active = 0;
    for (auto& [profile, active] : later.profileCount) state.profileCount[profile] = active;
  }
  for (auto& [key, record] : later.aiMetrics) {
    aidata& target = state.aiMetrics[key];
    const double count = target.alertcount + record.alertcount;
    target = std::move(record);
    target.alertcount = count;
  }
  OverwriteInner(state.diskStats, later.diskStats);
  OverwriteInner(state.camerastatus, later.camerastatus);
  state.lastLogLine = std::move(later.lastLogLine);
}

}  // namespace sentrova
