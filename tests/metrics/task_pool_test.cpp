// The collection's pool: tasks run concurrently on threads that outlive
// the call, or on the caller when none is free, and no number of nested or
// concurrent calls can make them wait for each other forever.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// How long a test waits for what a working pool does at once; a pool that
// stops doing it fails the test within this time instead of hanging it.
constexpr auto kPatience = 10s;

// Polls `condition` until it holds or kPatience has passed.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(TaskPool, TasksRunConcurrentlyOnThreadsThatOutliveTheCall) {
  TaskPool pool(2);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (int round = 0; round < 50; ++round) {
    // Each task waits until the other has started: both see the other only
    // if they run at the same time.
    std::atomic<int> started = 0;
    std::atomic<int> sawTheOther = 0;
    const std::function<void()> task = [&] {
      ++started;
      if (Eventually([&] { return started == 2; })) ++sawTheOther;
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    };
    const std::vector<std::function<void()>> tasks = {task, task};
    pool.RunAll(tasks);
    ASSERT_EQ(sawTheOther, 2) << "the tasks of round " << round << " did not run at the same time";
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
  const bool held = Eventually([&] { return holding.load(); });

  // Run by a caller of its own, so that a pool that queues the task behind
  // the held one fails the test instead of hanging it.
  std::thread::id caller;
  std::thread::id ranOn;
  auto call = std::async(std::launch::async, [&] {
    caller = std::this_thread::get_id();
    const std::vector<std::function<void()>> tasks = {[&] { ranOn = std::this_thread::get_id(); }};
    pool.RunAll(tasks);
  });
  const bool ranAtOnce = call.wait_for(kPatience) == std::future_status::ready;
  release.set_value();
  holder.join();
  call.wait();
  ASSERT_TRUE(held) << "the pool never started the holding task";
  EXPECT_TRUE(ranAtOnce) << "the call waited for the busy pool thread";
  EXPECT_EQ(ranOn, caller);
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
  if (done.wait_for(6 * kPatience) != std::future_status::ready) {
    // Calls stuck for good can neither finish nor be stopped, and the pool
    // cannot end under them: end the program rather than hang in the wait.
    ADD_FAILURE() << "the calls wait for each other";
    std::fflush(stdout);
    std::_Exit(1);
  }
  EXPECT_EQ(leaves, kCallers * kRounds * 4);
}

}  // namespace
}  // namespace metrics
