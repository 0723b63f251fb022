#pragma once
// A fixed number of threads that run the requests' handlers, a gathering
// among them, in the order the requests came: however many connections wait,
// the number of threads stays the same, and none is made per request.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace http {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Runs what is queued, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; the thread that became idle last runs it. Jobs never
  // wait for each other, so no job may wait for one queued after it.
  void Post(std::function<void()> job);

  // How many threads wait for a job now.
  std::size_t IdleThreads();

 private:
  // A thread's own wake-up, so that Post chooses which thread wakes.
  struct Idler {
    std::condition_variable wake;
    bool woken = false;
  };

  void Work(Idler& self);

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  // Idle threads, the one idle longest first. Scrapes one after another
  // then run on one thread: the allocator gives each thread an arena of
  // its own, and a large gathering on every thread in turn would leave as
  // many arenas full of freed memory.
  std::vector<Idler*> idle_;
  bool ending_ = false;
  std::vector<std::unique_ptr<Idler>> idlers_;
  std::vector<std::thread> threads_;
};

}  // namespace http
