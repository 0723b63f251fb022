// The worker pool: jobs one after another stay on one thread, jobs at once
// run at once, and queued jobs still run when the pool ends.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "http/worker_pool.h"

namespace http {
namespace {

// Each job is posted once the one before has finished: the thread idle
// last takes it, so every job runs on the same thread (a large gathering
// then leaves one allocator arena with its freed memory, not one per thread).
TEST(WorkerPool, JobsOneAfterAnotherRunOnOneThread) {
  WorkerPool pool(8);
  std::set<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    std::promise<std::thread::id> ran;
    pool.Post([&ran] { ran.set_value(std::this_thread::get_id()); });
    threads.insert(ran.get_future().get());
    // The next job comes once the thread is back to waiting, as a scrape
    // after the one before it does.
    while (pool.IdleThreads() < 8) std::this_thread::yield();
  }
  EXPECT_EQ(threads.size(), 1u);
}

// As many jobs as threads, each waiting for all the others: only threads
// that run them at once let every one finish.
TEST(WorkerPool, JobsAtOnceRunConcurrently) {
  constexpr int kThreads = 6;
  WorkerPool pool(kThreads);
  std::latch allRunning(kThreads);
  std::latch done(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    pool.Post([&] {
      allRunning.arrive_and_wait();
      done.count_down();
    });
  }
  done.wait();
}

TEST(WorkerPool, EndingRunsWhatIsQueued) {
  std::atomic<int> ran = 0;
  {
    WorkerPool pool(2);
    for (int i = 0; i < 100; ++i) pool.Post([&ran] { ++ran; });
  }
  EXPECT_EQ(ran, 100);
}

}  // namespace
}  // namespace http
