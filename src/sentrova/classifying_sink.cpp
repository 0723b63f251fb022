#include "sentrova/classifying_sink.h"

#include "logging/svlogger.h"
#include "sentrova/find_object.h"
#include "sentrova/size_conversion.h"

namespace sentrova {

void ClassifyingSink::Line(std::string_view line) {
  if (line == state_.lastLogLine) return;
  state_.lastLogLine.assign(line);
  FindObjectResult result = findObject(state_, line);
  if (result.matchType == "alert" || result.matchType == "canceled") RecordAiResult(line, result);
}

void ClassifyingSink::OverlongLine(uint64_t offset, uint64_t length) {
  logging::LogError("Sentrova - Skipped a log line longer than " + std::to_string(kMaxLineLength) + " bytes in " +
                    file_ + " at byte " + std::to_string(offset) + " (" + std::to_string(length) + " bytes)");
}

void ClassifyingSink::RecordAiResult(std::string_view line, const FindObjectResult& result) {
  const std::string camera(result.group("camera"));
  const auto duration = convertStrFloat(result.group("duration"));
  if (!duration.ok()) {
    logging::LogError("Sentrova - Error parsing duration float. Err: " + duration.status().message());
    durationFailed_ = true;
    return;
  }
  makeMap(camera, state_.camerastatus);
  auto& status = state_.camerastatus[camera];
  status["status"] = 0.0;
  status["detail"] = std::string("object");
  // The new result takes the place of the one before under its key, with
  // the count raised (from 0 for a new key); its texts are written over
  // the old ones, whose buffers they reuse.
  aidata& record = state_.aiMetrics[camera + result.matchType];
  record.camera = camera;
  record.duration = *duration;
  record.object.assign(result.group("object"));
  record.alertcount += 1;
  record.detail.assign(result.group("detail"));
  record.latest.assign(line);
  record.type = result.matchType;
}

}  // namespace sentrova
