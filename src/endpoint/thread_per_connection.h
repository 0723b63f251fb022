#pragma once
// The task queue of the HTTP server: every connection gets a thread of its
// own, so no number of open connections, idle keep-alive ones included,
// makes a new scrape wait.

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace endpoint {

class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  ThreadPerConnection() = default;
  ThreadPerConnection(const ThreadPerConnection&) = delete;
  ThreadPerConnection& operator=(const ThreadPerConnection&) = delete;
  ~ThreadPerConnection() override { shutdown(); }

  // Runs `task` on a new thread, after joining the threads that have ended.
  void enqueue(std::function<void()> task) override;
  // Waits until every task has ended.
  void shutdown() override;

 private:
  using Threads = std::list<std::thread>;

  // Called with mutex_ held.
  void JoinEnded();

  std::mutex mutex_;
  std::condition_variable taskEnded_;
  Threads threads_;
  std::vector<Threads::iterator> ended_;
  size_t running_ = 0;
};

}  // namespace endpoint
