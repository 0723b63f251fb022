#pragma once
// An unbuffered hand-over between two threads: Put waits until a taker has
// the value, so giver and taker meet for every value, one at a time.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace service {

template <typename T>
class HandOver {
 public:
  // Hands `value` to a taker and waits until it has been taken. Returns
  // false, without handing it over, once the hand-over is closed.
  bool Put(T value) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !offered_; });
    if (closed_) return false;
    offered_ = std::move(value);
    const uint64_t ticket = ++offers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return taken_ >= ticket || closed_; });
    if (taken_ >= ticket) return true;
    offered_.reset();  // closed before anyone took it
    changed_.notify_all();
    return false;
  }

  // Waits for the next value. Yields nothing once the hand-over is closed
  // or `stop` is requested.
  std::optional<T> Take(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return closed_ || offered_.has_value(); });
    if (!offered_ || closed_) return std::nullopt;
    std::optional<T> value = std::move(offered_);
    offered_.reset();
    ++taken_;
    changed_.notify_all();
    return value;
  }

  // Ends the hand-over: waiting and later calls of Put and Take return at
  // once without a value.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<T> offered_;
  uint64_t offers_ = 0;
  uint64_t taken_ = 0;
  bool closed_ = false;
};

}  // namespace service
