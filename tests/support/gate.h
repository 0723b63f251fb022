#pragma once
// A gate that holds every thread reaching it until the test opens it: a
// gathering or a handler held so, not slept, while the test looks at what
// the rest of the program does meanwhile.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class Gate {
 public:
  // Waits until the gate is open, for thirty seconds at most, so that a
  // failed test does not hang.
  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    ++left_;
  }

  // Whether `count` threads have reached the gate, within ten seconds.
  bool WaitForArrivals(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
  }

  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  // How many have passed the gate.
  int left() {
    std::lock_guard lock(mutex_);
    return left_;
  }

  ~Gate() { Open(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int left_ = 0;
  bool open_ = false;
};

}  // namespace testsupport
