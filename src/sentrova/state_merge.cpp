/*
 * Folds the state parsed from a later stretch of a log into the state before it. MergeLaterState
 * adds up counts and overwrites latest values, moving entries out of `later` and taking pooled
 * texts from the state's own pool. ClearMergedState then zeroes or empties what is left, so the
 * same object can take the next stretch. Stretches must be merged in log order, because later
 * values win.
 */
#include "sentrova/state_merge.h"

#include <iterator>
#include <utility>
#include <variant>

namespace sentrova {
namespace {

// Keys that `later` took from its own pool are taken from the state's.
struct KeepKey {
  void operator()(SharedText&) const {}
};
struct PoolKey {
  TextPool& pool;
  void operator()(SharedText& key) const { key = pool.Adopt(key); }
  void operator()(PushKey& key) const {
    (*this)(key.camera);
    (*this)(key.status);
    (*this)(key.detail);
  }
};

// Adds the counts of `later` to `into`; keys new to `into` are moved over.
template <typename Map, typename Rekey = KeepKey>
void AddCounts(Map& into, Map& later, Rekey rekey = {}) {
  for (auto it = later.begin(); it != later.end();) {
    // Taken first, because extracting the entry invalidates `it`.
    const auto next = std::next(it);
    if (const auto found = into.find(it->first); found != into.end()) {
      found->second += it->second;
    } else {
      // The node is in neither map here, so its key may be changed. Merging {a: 3, b: 1} into {a:
      // 2} gives {a: 5, b: 1} and leaves {a: 3} in `later`.
      auto node = later.extract(it);
      rekey(node.key());
      into.insert(std::move(node));
    }
    it = next;
  }
}

// The inner values of `later` replace those of `into`, key by key; a key
// that `later` lacks keeps its value.
void OverwriteInner(DiskStatsMap& into, DiskStatsMap& later) {
  for (auto& [key, values] : later) {
    auto& target = into[key];
    for (auto& [name, value] : values) target[name] = value;
  }
}

void OverwriteInner(CameraStatusMap& into, CameraStatusMap& later, TextPool& pool) {
  for (auto& [key, values] : later) {
    // Looked up by view first, so the pool is asked only for a key new to `into`.
    auto found = into.find(key.view());
    if (found == into.end()) found = into.try_emplace(pool.Adopt(key)).first;
    auto& target = found->second;
    for (auto& [name, value] : values) {
      if (SharedText* text = std::get_if<SharedText>(&value)) *text = pool.Adopt(*text);
      target[name] = std::move(value);
    }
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

  const PoolKey pooled{state.texts};
  AddCounts(state.triggerCount, later.triggerCount, pooled);
  AddCounts(state.pushCount, later.pushCount, pooled);
  AddCounts(state.errorMetrics, later.errorMetrics);
  AddCounts(state.warningMetrics, later.warningMetrics);
  AddCounts(state.parseErrors, later.parseErrors);
  // An empty map means no profile was seen, so the active one stays. Otherwise zeroing comes
  // first: {day: 1} merged with {night: 1} gives {day: 0, night: 1}.
  if (!later.profileCount.empty()) {
    for (auto& [profile, active] : state.profileCount) active = 0;
    for (auto& [profile, active] : later.profileCount) state.profileCount[profile] = active;
  }
  for (auto& [key, record] : later.aiMetrics) {
    aidata& target = state.aiMetrics[key];
    // Summed before the move overwrites target.alertcount: 4 and 3 give 7.
    const double count = target.alertcount + record.alertcount;
    target = std::move(record);
    target.alertcount = count;
    for (SharedText* text : {&target.camera, &target.object, &target.detail, &target.type}) pooled(*text);
  }
  OverwriteInner(state.diskStats, later.diskStats);
  OverwriteInner(state.camerastatus, later.camerastatus, state.texts);
  state.lastLogLine = std::move(later.lastLogLine);
}

void ClearMergedState(ParserState& later) {
  // MergeLaterState adds each of these; one left out here would be added again by the next merge.
  for (double* counter : {&later.timeoutcount, &later.restartCount, &later.aiErrorCount, &later.aiRestartingCount,
                          &later.aiRestartedCount, &later.servererrorcount, &later.notrespondingcount,
                          &later.errorMetricsTotal, &later.warningMetricsTotal, &later.parseErrorsTotal}) {
    *counter = 0;
  }
  // Adding 0 to a key that the merged state holds changes nothing.
  for (CounterMap* counts : {&later.triggerCount, &later.errorMetrics, &later.warningMetrics, &later.parseErrors}) {
    for (auto& [key, count] : *counts) count = 0;
  }
  for (auto& [key, count] : later.pushCount) count = 0;
  // The latest values would count as the later part's own.
  later.profileCount.clear();
  // Zeroing alertcount would not be enough: a kept record would still replace the other fields of
  // the state's record.
  later.aiMetrics.clear();
  later.diskStats.clear();
  later.camerastatus.clear();
  // The merge assigns lastLogLine even when it is empty, so it needs state.lastLogLine again
  // before the next part is read.
  later.lastLogLine.clear();
}

}  // namespace sentrova
