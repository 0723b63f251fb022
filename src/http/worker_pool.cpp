/*
 * Runs queued jobs on a fixed set of threads. Post and Work share the job queue and the idle list
 * under one mutex, and each thread sleeps on its own condition variable.
 */
#include "http/worker_pool.h"

#include <utility>

namespace http {

WorkerPool::WorkerPool(std::size_t threads) {
  idlers_.reserve(threads);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    Idler& idler = *idlers_.emplace_back(std::make_unique<Idler>());
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(&idler);
    }
    threads_.emplace_back([this, &idler] { Work(idler); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    for (Idler* idler : idle_) idler->wake.notify_one();
  }
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // The busy thread rechecks the queue under this mutex before it goes idle, so the job cannot be
  // missed.
  if (idle_.empty()) return;  // a busy thread takes it when done
  Idler* latest = idle_.back();
  idle_.pop_back();
  // Set under the lock, so the wake-up holds even if the thread is not waiting yet.
  latest->woken = true;
  latest->wake.notify_one();
}

std::size_t WorkerPool::IdleThreads() {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

void WorkerPool::Work(Idler& self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    self.wake.wait(lock, [&self, this] { return self.woken || ending_; });
    while (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what it holds is freed outside the lock
      lock.lock();
    }
    // Checked only once the queue is empty, so queued jobs still run at shutdown.
    if (ending_) return;
    self.woken = false;
    idle_.push_back(&self);
  }
}

}  // namespace http
