// The collection's pool: tasks run concurrently on threads that outlive
// the call, or on the caller when none is free, and no number of nested or
// concurrent calls can make them wait for each other forever.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "metrics/task_pool.h"

namespace metrics {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, TasksRunConcurrentlyOnThreadsThatOutliveTheCall) {
  TaskPool pool(2);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (int round = 0; round < 50; ++round) {
    // Each task waits until the other has started: they finish only if
    // they run at the same time.
    std::atomic<int> started = 0;
    const std::function<void()> task = [&] {
      ++started;
      while (started < 2) std::this_thread::yield();
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    };
    const std::vector<std::function<void()>> tasks = {task, task};
    pool.RunAll(tasks);
    EXPECT_EQ(started, 2);
  }
  // The calling thread runs the last task itself, a pool thread the other.
  EXPECT_LE(threads.size(), 3u);
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
}

TEST(TaskPool, CallersRunTheTasksThemselvesWhenNoThreadIsFree) {
  TaskPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding = false;
  const std::vector<std::function<void()>> hold = {[&] {
    holding = true;
    released.wait();
  }};
  std::thread holder([&] { pool.RunAll(hold); });
  while (!holding) std::this_thread::yield();

  std::thread::id ranOn;
  const std::vector<std::function<void()>> tasks = {[&] { ranOn = std::this_thread::get_id(); }};
  pool.RunAll(tasks);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  release.set_value();
  holder.join();
}

TEST(TaskPool, NestedAndConcurrentCallsBeyondThePoolsSizeAllFinish) {
  TaskPool pool(2);
  std::atomic<int> leaves = 0;
  // Each caller fans out to tasks that fan out again, as a gathering does.
  const auto gathering = [&] {
    const std::function<void()> entry = [&] { ++leaves; };
    const std::function<void()> collector = [&] {
      const std::vector<std::function<void()>> entries = {entry, entry};
      pool.RunAll(entries);
    };
    const std::vector<std::function<void()>> collectors = {collector, collector};
    pool.RunAll(collectors);
  };
  constexpr int kCallers = 16;
  constexpr int kRounds = 50;
  auto done = std::async(std::launch::async, [&] {
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) gathering();
      });
    }
    for (std::thread& caller : callers) caller.join();
  });
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the calls wait for each other";
  EXPECT_EQ(leaves, kCallers * kRounds * 4);
}

}  // namespace
}  // namespace metrics
