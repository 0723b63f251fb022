#pragma once
// Threads that live as long as the process and run the tasks of their own
// that a gathering starts: the registry's task per collector, and the tasks
// a collector fans out to. Making a thread for each task costs more than a
// small gathering itself.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace metrics {

class TaskPool {
 public:
  // Starts `threads` threads, which wait for tasks.
  explicit TaskPool(size_t threads);
  // Ends the threads; no RunAll may be running.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the tasks concurrently and returns when all have finished. The
  // calling thread runs the last task itself; each task before it, in
  // order, goes to a pool thread that is idle at that moment, or, when none
  // is, runs on the calling thread before the next is started. A fan-out of
  // one task therefore hands nothing over, and of two only one. Tasks are
  // never queued: whoever waits, waits only for tasks that are already
  // running, so nested and concurrent calls cannot deadlock, however many
  // there are.
  void RunAll(std::span<const std::function<void()>> tasks);

 private:
  // The tasks of one RunAll still running.
  struct Pending {
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = 0;
  };
  struct Worker {
    std::condition_variable wake;
    const std::function<void()>* task = nullptr;  // set while it has work
    Pending* pending = nullptr;
  };

  // Hands `task` to an idle worker; false when none is idle.
  bool HandOff(const std::function<void()>& task, Pending& pending);
  void Serve(Worker& worker);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// The pool of the collection's tasks, made on first use and never ended.
TaskPool& CollectionPool();

}  // namespace metrics
