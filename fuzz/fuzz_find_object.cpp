// Any bytes as one log line, repaired as the line reader repairs it and
// classified against a fresh parser state. Beyond crashes and sanitizer
// reports, the state must stay consistent: every table count a whole
// number of at least 1, every total the sum of its table, every text that
// becomes a label value valid UTF-8, and an AI result complete.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "metrics/utf8.h"
#include "sentrova/find_object.h"
#include "sentrova/parser_state.h"
#include "sentrova/utf8_repair.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// NaN fails the first comparison, so it never counts as whole.
bool IsWholeCount(double value) { return value >= 1 && std::floor(value) == value; }

// Works on any map whose values are counts, whatever its key, and returns their sum, 0 for an
// empty map. Whole doubles of this size add up exactly, so callers may compare the sum with ==.
template <typename Map>
double CheckCounts(const Map& map) {
  double sum = 0;
  for (const auto& [key, count] : map) {
    Require(IsWholeCount(count));
    sum += count;
  }
  return sum;
}

void CheckLabels(const sentrova::CounterMap& map) {
  for (const auto& [key, count] : map) Require(metrics::IsValidUtf8(key));
}

// The upper bounds hold only for a state that was fresh before a single line was classified: one
// line can raise a counter from 0 to 1 and no further. A state that has seen more lines would fail
// here.
void CheckState(const sentrova::ParserState& state) {
  for (double counter : {state.timeoutcount, state.restartCount, state.aiErrorCount, state.aiRestartingCount,
                         state.aiRestartedCount, state.servererrorcount, state.notrespondingcount}) {
    Require(counter == 0 || counter == 1);
  }
  // Each entry is at least 1, so a sum of at most 1 also means at most one entry.
  Require(CheckCounts(state.triggerCount) <= 1);
  Require(CheckCounts(state.pushCount) <= 1);
  Require(CheckCounts(state.errorMetrics) == state.errorMetricsTotal);
  Require(CheckCounts(state.warningMetrics) == state.warningMetricsTotal);
  Require(CheckCounts(state.parseErrors) == state.parseErrorsTotal);
  Require(state.parseErrorsTotal <= 1);
  CheckLabels(state.triggerCount);
  CheckLabels(state.errorMetrics);
  CheckLabels(state.warningMetrics);
  CheckLabels(state.parseErrors);
  CheckLabels(state.profileCount);
  for (const auto& [key, count] : state.pushCount) {
    Require(metrics::IsValidUtf8(key.camera) && metrics::IsValidUtf8(key.status) && metrics::IsValidUtf8(key.detail));
  }
  for (const auto& [profile, active] : state.profileCount) Require(active == 1);
  for (const auto& [camera, fields] : state.camerastatus) {
    Require(metrics::IsValidUtf8(camera));
    for (const auto& [name, value] : fields) {
      if (name == "status") {
        // get_if gives null when the variant holds another type, so a wrong type ends in the
        // Require below and not in an exception.
        const double* status = std::get_if<double>(&value);
        Require(status != nullptr && (*status == 0 || *status == 1));
      } else {
        Require(name == "detail");
        const common::SharedText* detail = std::get_if<common::SharedText>(&value);
        Require(detail != nullptr && metrics::IsValidUtf8(*detail));
      }
    }
  }
  for (const auto& [folder, figures] : state.diskStats) {
    Require(metrics::IsValidUtf8(folder));
    for (const auto& [name, value] : figures) {
      // Only the names of the figures are checked, not their values.
      Require(name == "diskfree" || name == "sizePercent" || name == "hourPercent");
    }
  }
  // The classifier leaves the AI records and the resume position to the
  // scrape pass.
  Require(state.aiMetrics.empty() && state.latestai.empty());
  Require(state.lastLogFile.empty() && state.lastLogLine.empty());
}

// A line that is no AI result must leave all parts of the result empty; a half-filled one fails.
void CheckResult(const sentrova::FindObjectResult& result) {
  if (result.matchType.empty()) {
    Require(result.match.empty() && result.r == nullptr);
    return;
  }
  Require(result.matchType == "alert" || result.matchType == "canceled");
  Require(result.r != nullptr);
  // Entry 0 is the whole match and the groups follow, so a pattern with four groups needs five
  // entries.
  Require(result.match.size() == static_cast<size_t>(result.r->NumberOfCapturingGroups()) + 1);
  for (const char* name : {"camera", "object", "detail", "duration"}) {
    // The name must exist in the pattern before its group is asked for.
    Require(result.r->NamedCapturingGroups().count(name) == 1);
    Require(metrics::IsValidUtf8(result.group(name)));
  }
  // An empty duration passes, as there is no character to refuse.
  for (char c : result.group("duration")) Require(c >= '0' && c <= '9');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string line = sentrova::RepairUtf8(raw);
  // The repair must give valid UTF-8, leave text that is already valid untouched, and change
  // nothing when applied a second time.
  Require(metrics::IsValidUtf8(line));
  if (metrics::IsValidUtf8(raw)) Require(line == raw);
  Require(sentrova::RepairUtf8(line) == line);

  // A new state for each input keeps runs independent, so a failing input can be replayed alone,
  // and CheckState's bounds depend on it.
  sentrova::ParserState state;
  const sentrova::FindObjectResult result = sentrova::findObject(state, line);
  CheckResult(result);
  CheckState(state);
  return 0;
}
