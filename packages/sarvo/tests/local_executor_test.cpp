/*
 * Checks an executor that runs tasks only while its owner calls poll(), as a UI thread would.
 * Other threads may make a task ready, through a join handle or a channel, but the task itself
 * moves on the polling thread. The tests cover that thread rule, the queue of ready tasks and what
 * happens to waiting tasks when the executor is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "sarvo/sarvo.h"
#include "test_runtime.h"

namespace {

using namespace std::chrono_literals;
using sarvo_test::make_runtime;

sarvo::Task<std::thread::id> worker_step() {
  co_await sarvo::sleep(5ms);
  // Read after the sleep, so this is the thread that resumed the task.
  co_return std::this_thread::get_id();
}

struct Observed {
  std::thread::id worker;
  std::thread::id resumed;
};

// A UI task: starts work on the runtime and continues with its result.
sarvo::Task<Observed> ui_task() {
  auto worker = sarvo::spawn(worker_step());
  auto result = co_await worker;
  co_return Observed{result.value(), std::this_thread::get_id()};
}

TEST(LocalExecutor, TaskWokenByAWorkerResumesOnThePollingThread) {
  auto runtime = make_runtime({.worker_threads = 2});
  // ui_task() calls the free spawn(), which needs a current runtime on the polling thread.
  auto guard = runtime.enter();
  sarvo::LocalExecutor executor;
  // Atomic because a wake can come from a worker thread.
  std::atomic<int> wakeups{0};
  executor.set_wake_callback([&] { ++wakeups; });

  auto handle = executor.spawn(ui_task());
  // Bounds the loop, so that a lost wake fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!handle.is_finished() && std::chrono::steady_clock::now() < deadline) {
    executor.poll();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(handle.is_finished());
  auto observed = handle.blocking_join();
  ASSERT_TRUE(observed.has_value());
  EXPECT_EQ(observed->resumed, std::this_thread::get_id());
  EXPECT_NE(observed->worker, std::this_thread::get_id());
  EXPECT_GE(wakeups.load(), 1);
}

sarvo::Task<int> ui_waits_for_messages(sarvo::UnboundedReceiver<int> rx) {
  int total = 0;
  while (auto value = co_await rx.recv()) total += *value;
  co_return total;
}

TEST(LocalExecutor, NothingRunsOutsidePoll) {
  auto runtime = make_runtime({.worker_threads = 2});
  auto guard = runtime.enter();
  sarvo::LocalExecutor executor;
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  auto handle = executor.spawn(ui_waits_for_messages(std::move(rx)));
  EXPECT_TRUE(executor.has_ready_tasks());
  // Runs the task up to its first recv(), where it waits on the empty channel.
  executor.poll();
  std::thread([sender = std::move(tx)] {
    (void)sender.send(2);
    (void)sender.send(3);
  }).join();
  // The sender is gone and the values are queued, but the task only moves inside poll().
  EXPECT_FALSE(handle.is_finished());
  EXPECT_TRUE(executor.has_ready_tasks());
  // One poll is enough to take both values and see the channel's end: 0 + 2 + 3 = 5.
  executor.poll();
  ASSERT_TRUE(handle.is_finished());
  EXPECT_EQ(handle.blocking_join().value(), 5);
}

TEST(LocalExecutor, DestroyingTheExecutorEndsItsTasks) {
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  sarvo::JoinHandle<int> handle;
  {
    sarvo::LocalExecutor executor;
    handle = executor.spawn(ui_waits_for_messages(std::move(rx)));
    // Leaves the task suspended in recv(), so the executor is destroyed with a waiting task.
    executor.poll();
  }
  // The receiver lived in the task's frame, so a closed channel shows that the frame was
  // destroyed.
  EXPECT_TRUE(tx.is_closed());
  EXPECT_TRUE(handle.blocking_join().error().is_cancelled());
}

}  // namespace
