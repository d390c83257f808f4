/*
 * Checks the life of tasks and blocking jobs on a runtime: results, exceptions, abort, the
 * current-runtime guard, the blocking pool's limit and shutdown. Tests drive tasks from the
 * outside through join handles, and use latches and atomics to bring a task to a known point
 * before they act on it. Objects that tasks reach by pointer or reference live in the test body,
 * so the tests join such tasks before those objects go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

#include "sarvo/sarvo.h"
#include "test_runtime.h"

namespace {

using namespace std::chrono_literals;
using sarvo_test::make_runtime;

sarvo::Task<int> add(int a, int b) { co_return a + b; }

// The co_return is never reached, but it makes the function a coroutine. Without it the exception
// would be thrown at the call, before there was a task to catch it.
sarvo::Task<int> fails(std::string text) {
  throw std::runtime_error(text);
  co_return 0;
}

// A child that is awaited directly throws into its parent, where an ordinary catch works. The sum
// is 3 + 7 + 100 = 110; the 100 is added only if the exception arrives with its text intact.
sarvo::Task<int> sum_of_children() {
  int total = co_await add(1, 2);
  total += co_await add(3, 4);
  try {
    total += co_await fails("child failed");
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()) == "child failed") total += 100;
  }
  co_return total;
}

TEST(Runtime, SpawnedTaskAndItsChildrenProduceTheResult) {
  auto runtime = make_runtime();
  auto result = runtime.block_on(sum_of_children());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 110);
}

// At the edge of a task the exception stops: the joiner gets it as an error value and nothing is
// thrown in the test thread.
TEST(Runtime, ExceptionInTaskBecomesJoinErrorWithItsText) {
  auto runtime = make_runtime();
  auto result = runtime.block_on(fails("boom"));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_panic());
  EXPECT_EQ(sarvo::to_string(result.error()), "task panicked: boom");
}

// Doubles the other task's result, so 20 + 1 gives 42; a failed join would show as -1.
sarvo::Task<int> join_other(sarvo::JoinHandle<int> other) {
  auto result = co_await other;
  co_return result ? *result * 2 : -1;
}

TEST(Runtime, TaskAwaitsAnotherTasksJoinHandle) {
  auto runtime = make_runtime();
  auto inner = runtime.spawn(add(20, 1));
  auto result = runtime.block_on(join_other(std::move(inner)));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
}

// Compares the addresses of the runtime cores, since handles are separate objects that refer to
// the same core. Leaving the inner guard must bring back the first runtime, and leaving the outer
// one must leave none.
TEST(Runtime, EnterGuardMakesTheRuntimeCurrentAndNests) {
  EXPECT_FALSE(sarvo::Handle::try_current().has_value());
  auto first = make_runtime({.worker_threads = 1});
  auto second = make_runtime({.worker_threads = 1});
  {
    auto outer = first.enter();
    EXPECT_EQ(&sarvo::Handle::current().core(), &first.handle().core());
    {
      auto inner = second.enter();
      EXPECT_EQ(&sarvo::Handle::current().core(), &second.handle().core());
    }
    EXPECT_EQ(&sarvo::Handle::current().core(), &first.handle().core());
    // The free spawn() takes the current runtime, here the first one again.
    auto joined = sarvo::spawn(add(2, 2)).blocking_join();
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(*joined, 4);
  }
  EXPECT_FALSE(sarvo::Handle::try_current().has_value());
}

// Records that its scope was left, which for a local of a coroutine also happens when the
// suspended frame is destroyed.
struct Flag {
  std::atomic<bool>* set;
  ~Flag() { set->store(true); }
};

// The test keeps the sender and sends nothing, so only an abort can end this wait.
sarvo::Task<int> wait_forever(sarvo::UnboundedReceiver<int> rx, std::atomic<bool>* destroyed, std::latch* started) {
  Flag flag{destroyed};
  started->count_down();
  auto value = co_await rx.recv();
  co_return value.value_or(-1);
}

TEST(Runtime, AbortEndsAWaitingTaskAndRunsItsDestructors) {
  auto runtime = make_runtime();
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  std::atomic<bool> destroyed{false};
  std::latch started(1);
  auto handle = runtime.spawn(wait_forever(std::move(rx), &destroyed, &started));
  // Without this wait the abort could come before the body ran, and there would be no Flag whose
  // destructor could be seen.
  started.wait();
  handle.abort();
  auto result = handle.blocking_join();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_EQ(sarvo::to_string(result.error()), "task was cancelled");
  EXPECT_TRUE(destroyed.load());
  // The task's receiver went with its frame.
  EXPECT_TRUE(tx.is_closed());
}

// Takes values until the channel ends; at the tenth it waits until the abort has been asked for,
// so that every later value is ready when the abort is already pending.
sarvo::Task<int> drain(sarvo::UnboundedReceiver<int> rx, std::atomic<int>* received, std::latch* started,
                       const std::atomic<bool>* aborted) {
  started->count_down();
  for (;;) {
    auto value = co_await rx.recv();
    if (!value) co_return received->load();
    received->fetch_add(1);
    if (received->load() == 10) {
      while (!aborted->load()) std::this_thread::yield();
    }
  }
}

TEST(Runtime, AbortTakesEffectAtTheNextAwaitEvenWhenItIsReady) {
  auto runtime = make_runtime();
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  // All values are queued before the task starts, so its recv() calls find one ready and the abort
  // cannot rely on the task being suspended.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i).has_value());
  std::atomic<int> received{0};
  std::atomic<bool> aborted{false};
  std::latch started(1);
  auto handle = runtime.spawn(drain(std::move(rx), &received, &started, &aborted));
  started.wait();
  while (received.load() < 10) std::this_thread::yield();
  // The abort must come before the flag. In the other order the task could leave its spin loop and
  // take an eleventh value before the abort was requested.
  handle.abort();
  aborted = true;
  auto result = handle.blocking_join();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_EQ(received.load(), 10) << "the ready value after the abort was taken";
}

TEST(Runtime, AbortingAFinishedTaskKeepsItsResult) {
  auto runtime = make_runtime();
  auto handle = runtime.spawn(add(5, 6));
  while (!handle.is_finished()) std::this_thread::yield();
  // Aborts through a separate handle, and the join handle can still deliver 5 + 6 = 11 afterwards.
  handle.abort_handle().abort();
  auto result = handle.blocking_join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 11);
}

// Each job raises a shared maximum of jobs inside at once. The final check asks for exactly 2:
// more would break the limit, fewer would mean that the jobs never overlapped.
TEST(Runtime, BlockingPoolRunsJobsAndStaysWithinItsLimit) {
  auto runtime = make_runtime({.worker_threads = 2, .max_blocking_threads = 2});
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<sarvo::JoinHandle<int>> jobs;
  for (int i = 0; i < 6; ++i) {
    jobs.push_back(runtime.spawn_blocking([&, i] {
      const int now = ++running;
      int seen = most.load();
      // On failure compare_exchange_weak reloads seen, so the loop ends once this job's count is
      // stored or another job has recorded one at least as high.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {}
      // Until two have been inside at once (a thread of the pool may start late on a busy
      // machine), then a moment more, in which a third would come in if the limit let it.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (most.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);
      --running;
      return i * i;
    }));
  }
  int total = 0;
  // Joins in submission order, though jobs may finish in another. The jobs refer to running and
  // most, which outlive them because of these joins.
  for (auto& job : jobs) {
    auto result = job.blocking_join();
    ASSERT_TRUE(result.has_value());
    total += *result;
  }
  EXPECT_EQ(total, 0 + 1 + 4 + 9 + 16 + 25);
  EXPECT_EQ(most.load(), 2);
}

TEST(Runtime, BlockingJobExceptionAndAbortBeforeStart) {
  auto runtime = make_runtime({.worker_threads = 1, .max_blocking_threads = 1});
  auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
  auto result = failing.blocking_join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(sarvo::to_string(result.error()), "task panicked: disk on fire");

  // The pool has a single thread and the blocker holds it, so the second job is still queued when
  // it is aborted. Only then is the blocker released.
  std::latch release(1);
  auto blocker = runtime.spawn_blocking([&] { release.wait(); });
  bool ran = false;
  auto queued = runtime.spawn_blocking([&] { ran = true; });
  queued.abort();
  release.count_down();
  ASSERT_TRUE(blocker.blocking_join().has_value());
  auto aborted = queued.blocking_join();
  ASSERT_FALSE(aborted.has_value());
  EXPECT_TRUE(aborted.error().is_cancelled());
  // A plain bool is enough, because it is read only after the job has been joined.
  EXPECT_FALSE(ran);
}

// A job that blocks for as long as it likes (a transfer whose server never answers) holds its own
// thread only: a job submitted right after it runs meanwhile. The pool has one idle thread, which
// the first job's submit woke and which has not yet taken it when the second is submitted. Each
// round is a fresh runtime, so that exactly one thread of its pool is idle.
TEST(Runtime, ABlockedJobDoesNotHoldBackTheJobSubmittedAfterIt) {
  for (int round = 0; round < 40; ++round) {
    auto runtime = make_runtime({.worker_threads = 1});
    // Makes the pool start its first thread, and waits until that job is done.
    ASSERT_TRUE(runtime.spawn_blocking([] {}).blocking_join().has_value());
    std::this_thread::sleep_for(2ms);  // the pool's one thread waits for work again
    std::latch release(1);
    std::atomic<bool> ran{false};
    auto blocked = runtime.spawn_blocking([&] { release.wait(); });
    auto next = runtime.spawn_blocking([&] { ran = true; });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ran && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Taken before the release, because afterwards the second job could run on the thread that the
    // first one gave back and hide a failure.
    const bool ran_meanwhile = ran;
    // Comes before the assertions, so that a failing round does not leave the first job blocked
    // for good.
    release.count_down();
    ASSERT_TRUE(blocked.blocking_join().has_value());
    ASSERT_TRUE(next.blocking_join().has_value());
    ASSERT_TRUE(ran_meanwhile) << "round " << round << ": the second job waited for the blocked one";
  }
}

sarvo::Task<void> sleep_long(std::atomic<bool>* destroyed, std::latch* started) {
  Flag flag{destroyed};
  started->count_down();
  co_await sarvo::sleep(1h);
}

TEST(Runtime, ShutdownEndsPendingTasks) {
  std::atomic<bool> destroyed{false};
  // Declared outside the block so that it outlives the runtime and can still be joined after
  // shutdown.
  sarvo::JoinHandle<void> handle;
  {
    auto runtime = make_runtime({.worker_threads = 2});
    auto guard = runtime.enter();
    std::latch started(1);
    handle = runtime.spawn(sleep_long(&destroyed, &started));
    started.wait();  // the task is asleep inside, holding its guard
  }
  // Checked before the join: leaving the block must already have destroyed the sleeping task's
  // frame.
  EXPECT_TRUE(destroyed.load());
  auto result = handle.blocking_join();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
}

// Measures inside the task, so the time to spawn and join it is left out. The clock is read before
// the sleep starts its countdown, so the difference cannot be shorter than the sleep.
sarvo::Task<std::chrono::steady_clock::duration> timed_sleep(std::chrono::milliseconds d) {
  const auto start = std::chrono::steady_clock::now();
  co_await sarvo::sleep(d);
  co_return std::chrono::steady_clock::now() - start;
}

TEST(Runtime, SleepWaitsAtLeastItsDuration) {
  auto runtime = make_runtime();
  auto guard = runtime.enter();
  auto elapsed = runtime.block_on(timed_sleep(30ms));
  ASSERT_TRUE(elapsed.has_value());
  // There is no upper bound, since a busy machine may resume the task late.
  EXPECT_GE(*elapsed, 30ms);
}

}  // namespace
