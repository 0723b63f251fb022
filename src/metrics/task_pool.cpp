#include "metrics/task_pool.h"

namespace metrics {
namespace {

// A gathering of two collectors, each of which runs a fan-out of one task
// itself, hands at most one task to a pool thread (the gathering thread runs
// the other); this serves several gatherings at a time, and any more run
// their tasks themselves.
constexpr size_t kCollectionThreads = 8;

}  // namespace

TaskPool::TaskPool(size_t threads) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < threads; ++i) {
    Worker* worker = workers_.emplace_back(std::make_unique<Worker>()).get();
    idle_.push_back(worker);
    threads_.emplace_back([this, worker] { Serve(*worker); });
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& worker : workers_) worker->wake.notify_one();
  }
  for (std::thread& thread : threads_) thread.join();
}

void TaskPool::RunAll(std::span<const std::function<void()>> tasks) {
  if (tasks.empty()) return;
  Pending pending;
  for (const std::function<void()>& task : tasks.first(tasks.size() - 1)) {
    if (!HandOff(task, pending)) task();
  }
  tasks.back()();
  std::unique_lock lock(pending.mutex);
  pending.finished.wait(lock, [&pending] { return pending.running == 0; });
}

bool TaskPool::HandOff(const std::function<void()>& task, Pending& pending) {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return false;
  Worker& worker = *idle_.back();
  idle_.pop_back();
  {
    std::lock_guard counting(pending.mutex);
    ++pending.running;
  }
  // The worker borrows the task and `pending`: both live in the caller's
  // RunAll, which returns only once `pending.running` is back at 0, after the
  // worker's last use of either.
  worker.task = &task;
  worker.pending = &pending;
  worker.wake.notify_one();
  return true;
}

void TaskPool::Serve(Worker& worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    worker.wake.wait(lock, [this, &worker] { return worker.task != nullptr || stopping_; });
    if (worker.task == nullptr) return;
    const std::function<void()>& task = *worker.task;
    Pending& pending = *worker.pending;
    lock.unlock();
    task();
    lock.lock();
    // Idle again before its caller can return and ask for a thread anew.
    worker.task = nullptr;
    worker.pending = nullptr;
    idle_.push_back(&worker);
    lock.unlock();
    {
      std::lock_guard counting(pending.mutex);
      if (--pending.running == 0) pending.finished.notify_all();
    }
    lock.lock();
  }
}

TaskPool& CollectionPool() {
  // Never destroyed: its threads may still run while the process ends.
  static TaskPool& pool = *new TaskPool(kCollectionThreads);
  return pool;
}

}  // namespace metrics
