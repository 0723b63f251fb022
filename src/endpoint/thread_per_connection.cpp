#include "endpoint/thread_per_connection.h"

#include <system_error>

namespace endpoint {

void ThreadPerConnection::enqueue(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  JoinEnded();
  const auto self = threads_.emplace(threads_.end());
  try {
    // The new thread reports its end under the lock, which this call holds
    // until `self` refers to it.
    *self = std::thread([this, self, task] {
      task();
      std::lock_guard ended(mutex_);
      ended_.push_back(self);
      --running_;
      taskEnded_.notify_all();
    });
    ++running_;
  } catch (const std::system_error&) {
    // Out of threads: serve this connection here rather than drop it; the
    // next connections wait meanwhile.
    threads_.erase(self);
    lock.unlock();
    task();
  }
}

void ThreadPerConnection::shutdown() {
  std::unique_lock lock(mutex_);
  taskEnded_.wait(lock, [this] { return running_ == 0; });
  JoinEnded();
}

void ThreadPerConnection::JoinEnded() {
  // An ended thread has nothing left to do but return; joining is quick.
  for (const auto& thread : ended_) {
    thread->join();
    threads_.erase(thread);
  }
  ended_.clear();
}

}  // namespace endpoint
