#include "sentrova/scrape_pass.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "logging/svlogger.h"
#include "platform/filesystem.h"
#include "sentrova/find_object.h"
#include "sentrova/log_reader.h"
#include "sentrova/size_conversion.h"
#include "sentrova/state_export.h"

namespace sentrova {
namespace {

// The label value of the exporter-error and collector-duration samples.
constexpr const char* kLabelValue = "Sentrova";

void SendExporterError(metrics::MetricSink& ch, const metric_info::MetricInfo& m, double value) {
  SendSample(ch, m.Errors->desc(), metrics::ValueType::Counter, value, {kLabelValue});
}

// The entry of the listing with the latest modification time in whole
// seconds; of entries of the same second the first in the listing. Entries
// at or before 1970 are never chosen. Empty when none is chosen.
std::string ChooseNewestEntry(const std::string& logpath, const std::vector<std::string>& names) {
  std::string newestFile;
  int64_t newestTime = 0;
  for (const std::string& name : names) {
    auto modified = platform::ModificationTime(logpath + name);
    if (!modified.ok()) {
      logging::LogError(modified.status().message());
      continue;
    }
    if (newestTime < *modified) {
      newestFile = name;
      newestTime = *modified;
    }
  }
  return newestFile;
}

// Classifies each new line that differs from the line handed on before it,
// and records the AI results that the classifier reports.
class ClassifyingSink final : public LineSink {
 public:
  explicit ClassifyingSink(ParserState& state) : state_(state) {}

  void ReadingFile(const std::string& name) { file_ = name; }
  bool durationFailed() const { return durationFailed_; }

  void Line(std::string_view line) override {
    if (line == state_.lastLogLine) return;
    state_.lastLogLine.assign(line);
    FindObjectResult result = findObject(state_, line);
    if (result.matchType == "alert" || result.matchType == "canceled") RecordAiResult(line, result);
  }

  void OverlongLine(uint64_t offset, uint64_t length) override {
    logging::LogError("Sentrova - Skipped a log line longer than " + std::to_string(kMaxLineLength) + " bytes in " +
                      file_ + " at byte " + std::to_string(offset) + " (" + std::to_string(length) + " bytes)");
  }

 private:
  void RecordAiResult(std::string_view line, const FindObjectResult& result) {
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

  ParserState& state_;
  std::string file_;
  bool durationFailed_ = false;
};

// Reads on in the file read last, lastLogFile, what was added to it since,
// if it is still a regular file that holds the last line read there.
void DrainPreviousFile(ParserState& state, const std::string& logpath, ClassifyingSink& sink) {
  if (state.lastLogFile.empty()) return;
  auto previous = platform::OpenRegularFile(logpath + state.lastLogFile);
  if (!previous.ok() || !previous->file) return;
  sink.ReadingFile(state.lastLogFile);
  (void)ReadNewLines(*previous->file, state.readPosition, OnChangedFile::kReadNothing, sink);
}

// Reads the new lines of the newest file `newestFile`, opened as `newest`.
// When it is not the file read last, what was added to that one since is
// read first.
void ReadNewestFile(ParserState& state, const std::string& logpath, const std::string& newestFile,
                    platform::ReadableFile& newest, ClassifyingSink& sink) {
  if (newestFile != state.lastLogFile) {
    DrainPreviousFile(state, logpath, sink);
    state.lastLogFile = newestFile;
    state.readPosition = ReadPosition{};
  }
  sink.ReadingFile(newestFile);
  // A read error ends the reading; what was read before it counts.
  (void)ReadNewLines(newest, state.readPosition, OnChangedFile::kReadFromStart, sink);
}

// The newest entry is not a regular file. It is never read and never takes
// the position: were it to, the file read before would count from its start
// again once it is the newest again. A FIFO, device or socket is reported
// once; a subdirectory is left alone silently.
void PassOverIrregularEntry(ParserState& state, const std::string& logpath, const std::string& newestFile,
                            platform::FileKind kind, ClassifyingSink& sink) {
  if (kind != platform::FileKind::kDirectory && !state.irregularNewestReported) {
    logging::LogError("Sentrova - Newest log entry is not a regular file: " + newestFile);
    state.irregularNewestReported = true;
  }
  DrainPreviousFile(state, logpath, sink);
}

}  // namespace

void ScrapePass(ParserState& state, metrics::MetricSink& ch, const metric_info::MetricInfo& m,
                const std::vector<metric_info::MetricInfo>& secMet, const std::string& logpath) {
  const auto start = std::chrono::steady_clock::now();
  // Declared before the lock, so that the file is closed after its release.
  std::unique_ptr<platform::ReadableFile> newest;
  std::unique_lock lock(state.mutex);
  state.parseErrors = CounterMap{};

  const auto names = platform::ListDirectory(logpath);
  if (!names.ok()) {
    logging::LogError("Sentrova - Error reading sentrova log directory. Error: " + names.status().message());
    SendExporterError(ch, m, 1);
    return;
  }
  ClassifyingSink sink(state);
  // With no entry to read, the position and lastLogFile stay as they are.
  if (const std::string newestFile = ChooseNewestEntry(logpath, *names); !newestFile.empty()) {
    auto opened = platform::OpenRegularFile(logpath + newestFile);
    if (!opened.ok()) {
      logging::LogError("Sentrova - Error opening latest log file. Error: " + opened.status().message());
      SendExporterError(ch, m, 1);
      return;
    }
    if (opened->file) {
      state.irregularNewestReported = false;
      newest = std::move(opened->file);
      ReadNewestFile(state, logpath, newestFile, *newest, sink);
    } else {
      PassOverIrregularEntry(state, logpath, newestFile, opened->kind, sink);
    }
  }

  ExportState(state, ch, m, secMet);
  SendExporterError(ch, m, sink.durationFailed() ? 1 : 0);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  SendSample(ch, m.Timer, metrics::ValueType::Gauge, elapsed.count(), {kLabelValue});
}

void Sentrova(metrics::MetricSink& ch, const metric_info::MetricInfo& m,
              const std::vector<metric_info::MetricInfo>& SecMet, const std::string& logpath) {
  ScrapePass(parserState(), ch, m, SecMet, logpath);
}

}  // namespace sentrova
