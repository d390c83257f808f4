/*
 * Checks the tools that tasks use to work together: channels, the mutex, the semaphore and select.
 * Most tests run several tasks or threads against one shared object and then check a total or a
 * maximum that comes out wrong if a value, a lock or a permit is lost. Shared objects stay in the
 * test body, or in a shared_ptr, until the tasks that use them have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sarvo/sarvo.h"
#include "test_runtime.h"

namespace {

using namespace std::chrono_literals;
using sarvo_test::make_runtime;

struct Item {
  int sender;
  int sequence;
};

// Runs until recv() yields an empty optional, which comes when the last sender is gone and the
// queue is empty.
sarvo::Task<std::vector<Item>> collect(sarvo::UnboundedReceiver<Item> rx) {
  std::vector<Item> items;
  while (auto item = co_await rx.recv()) items.push_back(*item);
  co_return items;
}

TEST(Channel, ManyThreadsSendInOrderAndClosingEndsTheReceiver) {
  auto runtime = make_runtime();
  auto [tx, rx] = sarvo::unbounded_channel<Item>();
  auto receiver = runtime.spawn(collect(std::move(rx)));
  constexpr int senders = 4;
  constexpr int per_sender = 2000;
  {
    std::vector<std::jthread> threads;
    for (int s = 0; s < senders; ++s) {
      threads.emplace_back([sender = tx, s] {
        for (int i = 0; i < per_sender; ++i) ASSERT_TRUE(sender.send(Item{s, i}).has_value());
      });
    }
    // The threads hold copies, so the original sender must go too or collect() would never end.
    // The move hands it to a local that dies with this block, where the jthreads are joined as
    // well.
    auto moved = std::move(tx);
  }
  auto items = receiver.blocking_join();
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), std::size_t{senders * per_sender});
  std::map<int, int> next;
  // Messages of different senders may mix freely; only the order within one sender is fixed. The
  // map starts each sender at 0, so a lost, repeated or swapped message breaks the count.
  for (const auto& item : *items) {
    EXPECT_EQ(item.sequence, next[item.sender]);
    next[item.sender] = item.sequence + 1;
  }
}

TEST(Channel, TryRecvAndSendAfterTheReceiverIsGone) {
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  EXPECT_EQ(rx.try_recv().error(), sarvo::TryRecvError::Empty);
  ASSERT_TRUE(tx.send(7).has_value());
  EXPECT_EQ(rx.try_recv().value(), 7);
  {
    // Both the copy and the moved original die with this block, which leaves the channel without a
    // sender. Until then an empty queue reads as Empty, not Disconnected.
    auto copy = tx;
    auto gone = std::move(tx);
  }
  EXPECT_EQ(rx.try_recv().error(), sarvo::TryRecvError::Disconnected);

  auto [tx2, rx2] = sarvo::unbounded_channel<std::string>();
  { auto dropped = std::move(rx2); }
  auto sent = tx2.send("state");
  ASSERT_FALSE(sent.has_value());
  // A failed send hands the value back, so the caller does not lose it.
  EXPECT_EQ(sent.error().value, "state");
  EXPECT_EQ(sent.error().message(), "sending on a closed channel");
}

// Splits the increment into a read and a later write with an await between them. Without the lock
// two tasks could both read 5 and both write 6, losing one round.
sarvo::Task<int> count_under_lock(std::shared_ptr<sarvo::Mutex> mutex, int* counter, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    auto guard = co_await mutex->lock();
    const int seen = *counter;
    co_await sarvo::sleep(0ms);
    std::this_thread::yield();
    *counter = seen + 1;
  }
  co_return 0;
}

TEST(Mutex, SerialisesTasksAcrossAwaitPoints) {
  auto runtime = make_runtime({.worker_threads = 4});
  auto mutex = std::make_shared<sarvo::Mutex>();
  int counter = 0;
  std::vector<sarvo::JoinHandle<int>> tasks;
  for (int t = 0; t < 8; ++t) tasks.push_back(runtime.spawn(count_under_lock(mutex, &counter, 200)));
  for (auto& task : tasks) ASSERT_TRUE(task.blocking_join().has_value());
  // 8 tasks of 200 rounds each, so a single lost update shows as less than 1600.
  EXPECT_EQ(counter, 1600);
  EXPECT_FALSE(mutex->is_locked());
}

// Nothing is ever sent on the release channel, so the task keeps the lock until it is aborted.
sarvo::Task<void> hold_lock_until_released(std::shared_ptr<sarvo::Mutex> mutex, sarvo::UnboundedReceiver<int> release) {
  auto guard = co_await mutex->lock();
  co_await release.recv();
}

sarvo::Task<int> lock_then_report(std::shared_ptr<sarvo::Mutex> mutex) {
  auto guard = co_await mutex->lock();
  co_return 1;
}

TEST(Mutex, AbortedHolderAndAbortedWaiterReleaseTheLock) {
  auto runtime = make_runtime();
  auto mutex = std::make_shared<sarvo::Mutex>();
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  auto holder = runtime.spawn(hold_lock_until_released(mutex, std::move(rx)));
  while (!mutex->is_locked()) std::this_thread::yield();
  auto waiter = runtime.spawn(lock_then_report(mutex));
  // Gives the waiter time to reach lock() and queue behind the holder.
  std::this_thread::sleep_for(10ms);
  waiter.abort();
  EXPECT_TRUE(waiter.blocking_join().error().is_cancelled());
  holder.abort();
  EXPECT_TRUE(holder.blocking_join().error().is_cancelled());
  // Takes the lock once more. If either abort had left it held or assigned to the dead waiter,
  // this call would never return.
  auto after = runtime.block_on(lock_then_report(mutex));
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(mutex->is_locked());
}

sarvo::Task<int> use_permit(sarvo::Semaphore* semaphore, std::atomic<int>* inside, std::atomic<int>* most) {
  auto permit = co_await semaphore->acquire();
  const int now = ++*inside;
  int seen = most->load();
  while (now > seen && !most->compare_exchange_weak(seen, now)) {}
  // Keeps the permit across a suspension, so that other tasks get to run and try for one
  // meanwhile.
  co_await sarvo::sleep(2ms);
  // Counted down while the permit is still held, so the counter never exceeds the number of
  // holders.
  --*inside;
  co_return 0;
}

TEST(Semaphore, LimitsHowManyTasksHoldAPermit) {
  auto runtime = make_runtime({.worker_threads = 4});
  sarvo::Semaphore semaphore(2);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<sarvo::JoinHandle<int>> tasks;
  for (int t = 0; t < 10; ++t) tasks.push_back(runtime.spawn(use_permit(&semaphore, &inside, &most)));
  for (auto& task : tasks) ASSERT_TRUE(task.blocking_join().has_value());
  // Ten tasks compete for two permits: 3 would break the limit, and 1 would mean that the second
  // permit was never in use at the same time.
  EXPECT_EQ(most.load(), 2);
  EXPECT_EQ(semaphore.available_permits(), 2u);
}

// Gives the received value, -1 when the timer won and -2 when the channel was closed.
sarvo::Task<int> first_of(sarvo::UnboundedReceiver<int>* rx, std::chrono::milliseconds timeout) {
  auto outcome = co_await sarvo::select(rx->recv(), sarvo::sleep(timeout));
  if (outcome.index() == 1) co_return -1;
  co_return std::get<0>(outcome).value_or(-2);
}

TEST(Select, TakesTheReadyBranchAndTheLoserKeepsItsValue) {
  auto runtime = make_runtime();
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  // Nothing queued: the timer wins and the receive takes nothing.
  auto timed_out = runtime.block_on(first_of(&rx, 5ms));
  ASSERT_TRUE(timed_out.has_value());
  EXPECT_EQ(*timed_out, -1);
  ASSERT_TRUE(tx.send(9).has_value());
  // The hour-long timer leaves the receive as the only branch that can win in time. A receive left
  // behind by the first call could have swallowed the 9.
  auto got = runtime.block_on(first_of(&rx, 1h));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 9);
}

// The sender lives in this task's frame, so the channel closes once the task is over.
sarvo::Task<int> produce_later(sarvo::UnboundedSender<int> tx) {
  for (int i = 0; i < 3; ++i) {
    co_await sarvo::sleep(1ms);
    (void)tx.send(i);
  }
  co_return 3;
}

// The chrome's open loop: progress messages and the worker's end, whichever comes first.
sarvo::Task<std::vector<int>> follow(sarvo::JoinHandle<int> worker, sarvo::UnboundedReceiver<int> rx) {
  std::vector<int> seen;
  bool listening = true;
  while (listening) {
    // The worker handle is passed by name and used again in the next round, so losing a select
    // must not use it up. The receive is made anew each time.
    auto next = co_await sarvo::select(worker, rx.recv());
    if (next.index() == 0) {
      // Adding 100 sets the worker's result apart from the messages 0 to 2.
      seen.push_back(100 + std::get<0>(next).value());
      co_return seen;
    }
    auto message = std::get<1>(next);
    if (message) {
      seen.push_back(*message);
    } else {
      // The channel has closed and its messages are all taken, so only the worker's result is left
      // to wait for.
      listening = false;
    }
  }
  auto result = co_await worker;
  seen.push_back(100 + result.value());
  co_return seen;
}

TEST(Select, FollowsAWorkerAndItsProgressChannel) {
  auto runtime = make_runtime();
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  auto worker = runtime.spawn(produce_later(std::move(tx)));
  auto seen = runtime.block_on(follow(std::move(worker), std::move(rx)));
  ASSERT_TRUE(seen.has_value());
  ASSERT_FALSE(seen->empty());
  EXPECT_EQ(seen->back(), 103);
  // The worker may be seen to end before the last messages are read, so both 0, 1, 2, 103 and 0,
  // 1, 103 pass. What was read must be in order from 0.
  for (std::size_t i = 0; i + 1 < seen->size(); ++i) EXPECT_EQ((*seen)[i], static_cast<int>(i));
}

}  // namespace
