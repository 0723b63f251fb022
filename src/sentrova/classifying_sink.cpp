#include "sentrova/classifying_sink.h"

#include "logging/svlogger.h"
#include "sentrova/compiled_patterns.h"
#include "sentrova/find_object.h"
#include "sentrova/size_conversion.h"

namespace sentrova {

void ClassifyingSink::Line(std::string_view line) {
  const bool repeated = SameText(line, marked_ ? std::string_view(state_.lastLogLine) : handedOn_);
  // Even a repeated line takes the place of the one before: its text is
  // the same, and the one before may not stay valid.
  handedOn_ = line;
  marked_ = false;
  if (repeated) return;
  const FindObjectResult& result = findObject(state_, line);
  if (result.matchType == "alert" || result.matchType == "canceled") RecordAiResult(line, result);
}

void ClassifyingSink::LinesEnd() {
  if (marked_) return;
  state_.lastLogLine.assign(handedOn_);
  marked_ = true;
}

void ClassifyingSink::OverlongLine(uint64_t offset, uint64_t length) {
  logging::LogError("Sentrova - Skipped a log line longer than " + std::to_string(kMaxLineLength) + " bytes in " +
                    file_ + " at byte " + std::to_string(offset) + " (" + std::to_string(length) + " bytes)");
}

namespace {

// The AI result's groups, by their place in patterns::kAiGroups.
enum AiGroup : size_t { kCamera, kObject, kDetail, kDuration };
static_assert(patterns::kAiGroups[kCamera] == "camera" && patterns::kAiGroups[kObject] == "object" &&
              patterns::kAiGroups[kDetail] == "detail" && patterns::kAiGroups[kDuration] == "duration");

// The text of a group, at the place that the pattern found when it was
// compiled.
std::string_view Group(const FindObjectResult& result, AiGroup group) {
  const size_t place = Compiled(patterns::PatternId::kFullAi).Place(group);
  return place < result.match.size() ? result.match[place] : std::string_view();
}

}  // namespace

void ClassifyingSink::RecordAiResult(std::string_view line, const FindObjectResult& result) {
  const std::string_view camera = Group(result, kCamera);
  const auto duration = convertStrFloat(Group(result, kDuration));
  if (!duration.ok()) {
    logging::LogError("Sentrova - Error parsing duration float. Err: " + duration.status().message());
    durationFailed_ = true;
    return;
  }
  // The camera's status table, made empty if missing (makeMap), found in
  // one look-up.
  TextPool& texts = state_.texts;
  auto& status = entryFor(state_.camerastatus, camera, texts);
  status["status"] = 0.0;
  assignText(status["detail"], "object", texts);
  // The new result takes the place of the one before under its key, with
  // the count raised (from 0 for a new key). Its texts come from the pool
  // and are looked up only when they differ from the result before; the
  // line is written over the old one, whose buffer it reuses, as the key's
  // buffer is reused from line to line.
  key_.assign(camera).append(result.matchType);
  auto found = state_.aiMetrics.find(key_);
  if (found == state_.aiMetrics.end()) found = state_.aiMetrics.emplace(key_, aidata{}).first;
  aidata& record = found->second;
  texts.Assign(record.camera, camera);
  record.duration = *duration;
  texts.Assign(record.object, Group(result, kObject));
  record.alertcount += 1;
  texts.Assign(record.detail, Group(result, kDetail));
  record.latest.assign(line);
  texts.Assign(record.type, result.matchType);
}

}  // namespace sentrova
