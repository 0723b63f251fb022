#include "sentrova/parallel_reading.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
  uint64_t number = 0;  // in file order, from 0
  // Empty but for lastLogLine, the marker before the chunk; then the
  // chunk's changes, and the marker after it.
  ParserState changes;
  logging::HeldMessages messages;
  bool durationFailed = false;
};

// What one thread keeps from chunk to chunk.
struct ThreadKeep {
  // The texts of the chunks it classified: a camera's name is pooled once
  // per thread, not once per chunk.
  TextPool texts;
  // The buffer of the chunk it classified last, handed back to the reader
  // with its next read.
  std::unique_ptr<char[]> spent;
};

// The chunks flow through every thread of the pass without a barrier:
// each thread reads the next chunk (one at a time, in file order),
// classifies it and leaves it numbered; the pass's own thread, which also
// classifies, merges the chunks left in file order between its chunks and
// writes their messages. At most `window` chunks are read and not yet
// merged, so memory does not grow with the file when the merging lags.
class Pipeline {
 public:
  Pipeline(ChunkReader& reader, ClassifyingSink& sink, size_t window)
      : reader_(reader), sink_(sink), marker_(sink.state().lastLogLine), done_(window) {}

  // Runs on each thread of the pass until the file is read; `merges` on
  // the pass's own thread, which returns once every chunk read is merged.
  void Work(bool merges) {
    ThreadKeep keep;
    for (;;) {
      if (merges) MergeReady();
      if (!Reserve(merges)) {
        if (!merges || Ended()) break;
        WaitForDeposit();  // the window is full until the next chunk is merged
        continue;
      }
      std::unique_ptr<ChunkWork> work = Read(keep);
      if (!work) break;
      Classify(*work, keep);
      Deposit(std::move(work));
    }
    if (merges) MergeRest();
  }

  const common::Status& readStatus() const { return readStatus_; }

 private:
  // Takes a place in the window for one read, waiting for one unless
  // `merges`, whose thread makes the places; false at the end of the file
  // or, for `merges`, when the window is full.
  bool Reserve(bool merges) {
    std::unique_lock lock(mutex_);
    const auto room = [this] { return ended_ || reserved_ - merged_ < done_.size(); };
    if (!merges) mergedOne_.wait(lock, room);
    if (ended_ || !room()) return false;
    ++reserved_;
    return true;
  }

  bool Ended() {
    const std::lock_guard lock(mutex_);
    return ended_;
  }

  // The next chunk of the file with the marker before it; null at the end
  // of the file or at a read error, which ends the reading for all.
  std::unique_ptr<ChunkWork> Read(ThreadKeep& keep) {
    std::unique_ptr<ChunkWork> work = Reused();
    {
      const std::lock_guard reading(readMutex_);
      reader_.Recycle(std::move(keep.spent));
      const common::Result<bool> next = reading_ ? reader_.Next(work->chunk) : common::Result<bool>(false);
      if (next.ok() && *next) {
        work->number = read_++;
        // Known from the bytes before the chunk is classified: each chunk
        // so applies the rule for a line equal to the one before it.
        work->changes.lastLogLine = marker_;
        if (auto last = LastHandedOnLine(work->chunk)) marker_ = std::move(*last);
        return work;
      }
      if (!next.ok()) readStatus_ = next.status();
      reading_ = false;
    }
    const std::lock_guard lock(mutex_);
    --reserved_;
    ended_ = true;
    mergedOne_.notify_all();
    deposited_.notify_all();
    return nullptr;
  }

  // A chunk merged before, its state cleared, or a new one.
  std::unique_ptr<ChunkWork> Reused() {
    {
      const std::lock_guard lock(mutex_);
      if (!mergedWork_.empty()) {
        std::unique_ptr<ChunkWork> work = std::move(mergedWork_.back());
        mergedWork_.pop_back();
        return work;
      }
    }
    return std::make_unique<ChunkWork>();
  }

  void Classify(ChunkWork& work, ThreadKeep& keep) {
    const logging::HoldMessages hold(work.messages);
    std::swap(work.changes.texts, keep.texts);
    ClassifyingSink sink(work.changes);
    sink.ReadingFile(sink_.file());
    HandOnLines(work.chunk, sink);
    work.durationFailed = sink.durationFailed();
    std::swap(work.changes.texts, keep.texts);
    keep.spent = std::move(work.chunk.buffer);
  }

  void Deposit(std::unique_ptr<ChunkWork> work) {
    const std::lock_guard lock(mutex_);
    done_[work->number % done_.size()] = std::move(work);
    deposited_.notify_one();
  }

  void WaitForDeposit() {
    std::unique_lock lock(mutex_);
    deposited_.wait(lock, [this] { return ended_ || done_[merged_ % done_.size()] != nullptr; });
  }

  // Merges the chunks that are classified, in file order, up to the first
  // that is not; on the pass's own thread.
  void MergeReady() {
    std::unique_lock lock(mutex_);
    while (std::unique_ptr<ChunkWork> work = std::move(done_[merged_ % done_.size()])) {
      lock.unlock();
      MergeLaterState(sink_.state(), work->changes);
      work->messages.Write();
      sink_.NoteDurationFailed(work->durationFailed);
      ClearMergedState(work->changes);
      work->messages = {};
      lock.lock();
      mergedWork_.push_back(std::move(work));
      ++merged_;
      mergedOne_.notify_one();
    }
  }

  // Merges every chunk read, waiting for those still being classified.
  void MergeRest() {
    for (;;) {
      MergeReady();
      std::unique_lock lock(mutex_);
      if (ended_ && merged_ == reserved_) return;
      deposited_.wait(lock,
                      [this] { return done_[merged_ % done_.size()] != nullptr || (ended_ && merged_ == reserved_); });
    }
  }

  ChunkReader& reader_;
  ClassifyingSink& sink_;

  // Guarded by readMutex_: the reading, in file order.
  std::mutex readMutex_;
  std::string marker_;  // the marker before the next chunk read
  uint64_t read_ = 0;   // chunks read
  bool reading_ = true;
  common::Status readStatus_;

  // Guarded by mutex_: the window and the chunks classified.
  std::mutex mutex_;
  std::condition_variable mergedOne_;             // a place in the window, or the end
  std::condition_variable deposited_;             // a chunk classified, or the end
  std::vector<std::unique_ptr<ChunkWork>> done_;  // by number, modulo the window
  // Chunks merged, kept for their tables, which hold the keys of the texts
  // seen: reused, they allocate only for a new text.
  std::vector<std::unique_ptr<ChunkWork>> mergedWork_;
  uint64_t reserved_ = 0;  // places taken: chunks read or being read
  uint64_t merged_ = 0;
  bool ended_ = false;
};

}  // namespace

common::Status ReadNewLinesInParallel(platform::ReadableFile& file, ReadPosition& position, OnChangedFile onChanged,
                                      ClassifyingSink& sink, const ParallelReading& how) {
  ChunkReader reader(file, position, how.chunkBytes, true);
  bool reads = false;
  if (auto status = reader.Start(onChanged, reads); !status.ok() || !reads) return status;

  const size_t threads = std::max<size_t>(how.threads, 1);
  Pipeline pipeline(reader, sink, 2 * threads);
  // The pass's own thread is one of the threads, the pool lends the others.
  // A task that finds no idle thread of the pool runs on the pass's thread
  // before the pass's own task: it merges too, or the window would stay full.
  const std::thread::id passThread = std::this_thread::get_id();
  std::vector<std::function<void()>> tasks(
      threads - 1, [&pipeline, passThread] { pipeline.Work(std::this_thread::get_id() == passThread); });
  tasks.emplace_back([&pipeline] { pipeline.Work(true); });
  how.pool.RunAll(tasks);
  return pipeline.readStatus();
}

metrics::TaskPool& ReadingPool() {
  static metrics::TaskPool& pool = *new metrics::TaskPool(platform::UsableProcessors());
  return pool;
}

}  // namespace sentrova
