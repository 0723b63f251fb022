#include "sentrova/scrape_pass.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "logging/svlogger.h"
#include "platform/filesystem.h"
#include "platform/processors.h"
#include "sentrova/classifying_sink.h"
#include "sentrova/log_reader.h"
#include "sentrova/parallel_reading.h"
#include "sentrova/state_export.h"

namespace sentrova {
namespace {

// The label value of the exporter-error and collector-duration samples.
constexpr const char* kLabelValue = "Sentrova";

// Below this many new bytes a pass reads faster alone than with the pool,
// whose chunks cost a merge each; a chunk of this size stays in a core's
// cache while it is classified.
constexpr uint64_t kParallelAbove = 4 << 20;
constexpr size_t kChunkBytes = 1 << 20;

void SendExporterError(metrics::MetricSink& ch, const metric_info::MetricInfo& m, double value) {
  SendSample(ch, m.Errors->desc(), metrics::ValueType::Counter, value, {kLabelValue});
}

// The entry of the listing with the latest modification time in whole
// seconds; of entries of the same second the first in the listing. Entries
// at or before 1970 are never chosen, nor one whose time could not be had,
// which is reported. Empty when none is chosen.
struct NewestEntry {
  std::string name;
  int64_t time = 0;
};

// The file read last, whose time cannot be had for a moment (it is still
// there), keeps the time it had: passed over, it would make an older file
// the newest, read again from its start, and then itself once more.
NewestEntry ChooseNewestEntry(const std::vector<platform::DirectoryEntry>& entries, const ParserState& state) {
  NewestEntry newest;
  for (const platform::DirectoryEntry& entry : entries) {
    int64_t time = 0;
    if (entry.modified.ok()) {
      time = *entry.modified;
    } else {
      logging::LogError(entry.modified.status().message());
      const bool readLastAndThere =
          entry.name == state.lastLogFile && entry.modified.status().code() != common::StatusCode::kNotFound;
      if (!readLastAndThere) continue;
      time = state.lastLogFileTime;
    }
    if (newest.time < time) newest = NewestEntry{entry.name, time};
  }
  return newest;
}

// How a pass reads: one line after the other, or, past `parallelAbove` new
// bytes in all, in parallel.
class PassReader {
 public:
  PassReader(ParserState& state, const PassReading& how) : state_(state), how_(how), sink_(state) {}

  bool durationFailed() const { return sink_.durationFailed(); }

  // Reads the new lines of `previous`, the file read last, if it is open
  // and still holds the last line read there, then those of `newest`, if
  // given, from the start when it is not the file read last.
  void Read(platform::ReadableFile* previous, platform::ReadableFile* newest, const std::string& newestFile) {
    const bool switching = newest != nullptr && newestFile != state_.lastLogFile;
    uint64_t newBytes = previous ? NewBytes(*previous, state_.readPosition) : 0;
    if (newest) newBytes += switching ? newest->Size() : NewBytes(*newest, state_.readPosition);
    parallel_ = how_.threads > 1 && newBytes > how_.parallelAbove;
    if (previous) ReadFile(*previous, state_.lastLogFile, OnChangedFile::kReadNothing);
    if (newest == nullptr) return;
    if (switching) {
      state_.lastLogFile = newestFile;
      state_.readPosition = ReadPosition{};
    }
    ReadFile(*newest, newestFile, OnChangedFile::kReadFromStart);
  }

 private:
  // The bytes after where reading would go on; an estimate, enough to
  // choose how to read.
  static uint64_t NewBytes(const platform::ReadableFile& file, const ReadPosition& position) {
    const uint64_t from = std::max(position.offset, position.scannedTo);
    return file.Size() > from ? file.Size() - from : 0;
  }

  void ReadFile(platform::ReadableFile& file, const std::string& name, OnChangedFile onChanged) {
    sink_.ReadingFile(name);
    // A read error ends the reading; what was read before it counts.
    if (parallel_) {
      metrics::TaskPool& pool = how_.pool ? *how_.pool : ReadingPool();
      (void)ReadNewLinesInParallel(file, state_.readPosition, onChanged, sink_,
                                   ParallelReading{pool, how_.threads, how_.chunkBytes});
    } else {
      (void)ReadNewLines(file, state_.readPosition, onChanged, sink_);
    }
  }

  ParserState& state_;
  const PassReading& how_;
  ClassifyingSink sink_;
  bool parallel_ = false;
};

// The file read last, lastLogFile, if it is still a regular file. One that
// is gone (deleted or renamed away) was rotated away, which is no failure.
// One that is there but cannot be opened (its permission taken away, say)
// would lose its unread rest without a word once the newest file takes the
// position: that sets `failed`, with an "error" line naming it and why.
std::unique_ptr<platform::ReadableFile> OpenPreviousFile(platform::FileSystem& files, const ParserState& state,
                                                         const std::string& logpath, bool& failed) {
  if (state.lastLogFile.empty()) return nullptr;
  auto previous = files.OpenRegularFile(logpath + state.lastLogFile);
  if (!previous.ok()) {
    if (previous.status().code() != common::StatusCode::kNotFound) {
      logging::LogError("Sentrova - Error opening previous log file. Error: " + previous.status().message());
      failed = true;
    }
    return nullptr;
  }
  return std::move(previous->file);
}

// The newest entry is not a regular file. It is never read and never takes
// the position: were it to, the file read before would count from its start
// again once it is the newest again. A FIFO, device or socket is reported
// once; a subdirectory is left alone silently.
void ReportIrregularEntry(ParserState& state, const std::string& newestFile, platform::FileKind kind) {
  if (kind != platform::FileKind::kDirectory && !state.irregularNewestReported) {
    logging::LogError("Sentrova - Newest log entry is not a regular file: " + newestFile);
    state.irregularNewestReported = true;
  }
}

}  // namespace

PassReading PassReading::Default() {
  static const size_t processors = platform::UsableProcessors();
  return PassReading{kParallelAbove, kChunkBytes, nullptr, processors, nullptr};
}

void ScrapePass(ParserState& state, metrics::MetricSink& ch, const metric_info::MetricInfo& m,
                const std::vector<metric_info::MetricInfo>& secMet, const std::string& logpath,
                const PassReading& reading) {
  const auto start = std::chrono::steady_clock::now();
  platform::FileSystem& files = reading.fileSystem ? *reading.fileSystem : platform::SystemFileSystem();
  // Declared before the lock, so that the file is closed after its release.
  std::unique_ptr<platform::ReadableFile> newest;
  std::unique_lock lock(state.mutex);
  state.parseErrors = CounterMap{};

  const auto entries = files.ListDirectory(logpath);
  if (!entries.ok()) {
    logging::LogError("Sentrova - Error reading sentrova log directory. Error: " + entries.status().message());
    SendExporterError(ch, m, 1);
    return;
  }
  PassReader reader(state, reading);
  bool previousFailed = false;
  // With no entry to read, the position and lastLogFile stay as they are.
  if (const NewestEntry chosen = ChooseNewestEntry(*entries, state); !chosen.name.empty()) {
    const std::string& newestFile = chosen.name;
    auto opened = files.OpenRegularFile(logpath + newestFile);
    if (!opened.ok()) {
      logging::LogError("Sentrova - Error opening latest log file. Error: " + opened.status().message());
      SendExporterError(ch, m, 1);
      return;
    }
    std::unique_ptr<platform::ReadableFile> previous;
    if (opened->file) {
      state.irregularNewestReported = false;
      newest = std::move(opened->file);
      // What was added to the file read before is read first.
      if (newestFile != state.lastLogFile) previous = OpenPreviousFile(files, state, logpath, previousFailed);
    } else {
      ReportIrregularEntry(state, newestFile, opened->kind);
      previous = OpenPreviousFile(files, state, logpath, previousFailed);
    }
    reader.Read(previous.get(), newest.get(), newestFile);
    if (newest) state.lastLogFileTime = chosen.time;
  }

  ExportState(state, ch, m, secMet);
  SendExporterError(ch, m, reader.durationFailed() || previousFailed ? 1 : 0);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  SendSample(ch, m.Timer, metrics::ValueType::Gauge, elapsed.count(), {kLabelValue});
}

void Sentrova(metrics::MetricSink& ch, const metric_info::MetricInfo& m,
              const std::vector<metric_info::MetricInfo>& SecMet, const std::string& logpath) {
  ScrapePass(parserState(), ch, m, SecMet, logpath);
}

}  // namespace sentrova
