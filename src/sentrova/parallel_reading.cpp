#include "sentrova/parallel_reading.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "logging/svlogger.h"
#include "platform/processors.h"
#include "sentrova/state_merge.h"

namespace sentrova {
namespace {

// One chunk and what its lines did.
struct ChunkWork {
  LineChunk chunk;
  // Empty but for lastLogLine, the marker before the chunk; then the
  // chunk's changes, and the marker after it.
  ParserState changes;
  logging::HeldMessages messages;
  bool durationFailed = false;
};

using Batch = std::vector<std::unique_ptr<ChunkWork>>;

void Classify(ChunkWork& work, const std::string& file) {
  const logging::HoldMessages hold(work.messages);
  ClassifyingSink sink(work.changes);
  sink.ReadingFile(file);
  std::string scratch;
  HandOnLines(work.chunk, sink, scratch);
  work.durationFailed = sink.durationFailed();
}

}  // namespace

common::Status ReadNewLinesInParallel(platform::ReadableFile& file, ReadPosition& position, OnChangedFile onChanged,
                                      ClassifyingSink& sink, const ParallelReading& how) {
  ChunkReader reader(file, position, how.chunkBytes, true);
  bool reads = false;
  if (auto status = reader.Start(onChanged, reads); !status.ok() || !reads) return status;

  ParserState& state = sink.state();
  // The marker before the next chunk read: the last line that the chunks
  // before it hand on. It is known from their bytes before they are
  // classified, which is what lets each chunk apply the duplicate rule.
  std::string marker = state.lastLogLine;
  common::Status readStatus;
  bool more = true;
  const auto read = [&](Batch& batch) {
    while (more && batch.size() < how.threads) {
      auto work = std::make_unique<ChunkWork>();
      auto next = reader.Next(work->chunk);
      if (!next.ok()) readStatus = next.status();
      if (!next.ok() || !*next) {
        more = false;
        break;
      }
      work->changes.lastLogLine = marker;
      if (auto last = LastHandedOnLine(work->chunk)) marker = std::move(*last);
      batch.push_back(std::move(work));
    }
  };
  const auto merge = [&](Batch& batch) {
    for (std::unique_ptr<ChunkWork>& work : batch) {
      MergeLaterState(state, work->changes);
      work->messages.Write();
      sink.NoteDurationFailed(work->durationFailed);
      reader.Recycle(std::move(work->chunk.buffer));
      work.reset();
    }
    batch.clear();
  };

  // While one batch is classified, the caller merges the batch before it
  // and reads the one after it.
  Batch classifying, merging, reading;
  read(classifying);
  while (!classifying.empty()) {
    std::vector<std::function<void()>> tasks;
    tasks.reserve(classifying.size() + 1);
    for (const std::unique_ptr<ChunkWork>& work : classifying) {
      tasks.emplace_back([&work, &sink] { Classify(*work, sink.file()); });
    }
    tasks.emplace_back([&] {
      merge(merging);
      read(reading);
    });
    how.pool.RunAll(tasks);
    merging = std::exchange(classifying, std::exchange(reading, Batch{}));
  }
  merge(merging);
  return readStatus;
}

metrics::TaskPool& ReadingPool() {
  static metrics::TaskPool& pool = *new metrics::TaskPool(platform::UsableProcessors());
  return pool;
}

}  // namespace sentrova
