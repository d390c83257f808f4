/*
 * Runs delivery workers on a two-thread runtime against a loopback HTTPS server and checks what a
 * single-threaded event loop sees of them. A worker's join handle and progress channel go into a
 * coroutine on the loop's executor, which gathers the states and the final outcome into one record
 * for the assertions. The fixture owns the runtime, the server and a gate that holds a download
 * open. Routes are registered before the server starts, and the gate opens before the server is
 * torn down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "cache_fixture.h"
#include "kestrin_browser/session/browser_load_tracker.h"
#include "kestrin_browser/ui/open_delivery.h"
#include "loopback_https_server.h"
#include "sarvo/local_executor.h"
#include "sarvo/select.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kestrin_browser;
using cache::InstallState;
using kestrin_browser::testing::CacheFixture;
using kestrin_browser::testing::HttpsTestEnvironment;
using kestrin_browser::testing::LoopbackHttpsServer;

// The main thread's event loop in miniature: it sleeps until a wake-up arrives, then polls.
class MainLoop {
 public:
  MainLoop() {
    // Wake-ups are counted rather than just signalled, so one that arrives while nobody waits is
    // not lost.
    executor.set_wake_callback([this] {
      std::lock_guard lock(mutex_);
      ++wakeups_;
      cv_.notify_all();
    });
  }
  template <class T>
  bool run_until_finished(sarvo::JoinHandle<T>& handle, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The mutex is free during poll(), because a wake-up raised from inside it takes the same
    // mutex. One arriving between the poll and the wait makes wakeups_ differ from seen_, so the
    // wait returns at once. Without any, the 100 ms cap brings the loop back to its deadline
    // check.
    while (!handle.is_finished() && std::chrono::steady_clock::now() < deadline) {
      executor.poll();
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, 100ms, [&] { return wakeups_ != seen_; });
      seen_ = wakeups_;
    }
    return handle.is_finished();
  }
  int wakeups() {
    std::lock_guard lock(mutex_);
    return wakeups_;
  }

  sarvo::LocalExecutor executor;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int wakeups_ = 0;
  // The value of wakeups_ after the last wait; several wake-ups since then lead to a single poll.
  int seen_ = 0;
};

struct Followed {
  std::vector<std::size_t> kinds;  // variant indices, runs of Downloading collapsed
  bool all_on_main_thread = true;
  // Unset until the join handle yields. The outer result fails when the task was cancelled, the
  // inner one when the delivery itself reported an error.
  std::optional<sarvo::JoinHandle<ui::DeliveryOutcome>::Result> outcome;
};

// The chrome's open task, reduced to what delivery needs: progress and the worker's end, whichever
// comes first, until the worker ends.
sarvo::Task<Followed> follow(ui::DeliveryWorker worker, std::thread::id main_thread, std::function<void(const InstallState&)> on_state) {
  Followed out;
  bool listening = true;
  while (listening) {
    // Index 0 is the worker's end; index 1 is a state or, when empty, a closed channel. A closed
    // channel leaves the loop without an outcome, so the join is then awaited on its own.
    auto next = co_await sarvo::select(worker.join, worker.progress.recv());
    if (next.index() == 0) {
      out.outcome = std::move(std::get<0>(next));
      // The chrome drops what is still queued; the test reads it, to see every state sent in order.
      while (auto late = worker.progress.try_recv()) {
        // States 0, 1, 1, 1, 2, 3 become kinds 0, 1, 2, 3. The same test against the last entry is
        // made in the main path, so a run of downloads split by the worker's end still collapses.
        const auto kind = late->value.index();
        if (!(kind == 1 && !out.kinds.empty() && out.kinds.back() == 1)) out.kinds.push_back(kind);
      }
      co_return out;
    }
    auto state = std::move(std::get<1>(next));
    if (!state) {
      listening = false;
      continue;
    }
    if (std::this_thread::get_id() != main_thread) out.all_on_main_thread = false;
    const auto kind = state->value.index();
    if (!(kind == 1 && !out.kinds.empty() && out.kinds.back() == 1)) out.kinds.push_back(kind);
    if (on_state) on_state(*state);
  }
  out.outcome = co_await worker.join;
  co_return out;
}

class OpenDeliveryTest : public CacheFixture {
 protected:
  void SetUp() override {
    CacheFixture::SetUp();
    runtime_.emplace(sarvo::Runtime::create({.worker_threads = 2}).value());
    guard_.emplace(runtime_->handle());
    server_.emplace(env_.certificates());
  }
  void TearDown() override {
    // Opened first, since a handler held at the gate has no other way out of its loop. The guard
    // goes before the runtime whose handle it entered.
    gate_open_ = true;
    cache_.reset();
    guard_.reset();
    runtime_.reset();
    server_.reset();
    CacheFixture::TearDown();
  }
  [[nodiscard]] delivery::BrowserDelivery delivery() const { return delivery::BrowserDelivery::bundled_only({}, cache_); }

  HttpsTestEnvironment env_;
  std::optional<sarvo::Runtime> runtime_;
  std::optional<sarvo::EnterGuard> guard_;
  std::optional<LoopbackHttpsServer> server_;
  std::atomic<bool> gate_open_{false};
};

TEST(InstallProgressCallback, AStateNobodyReceivesIsDroppedAndStillWakesTheLoop) {
  auto [sender, receiver] = sarvo::unbounded_channel<InstallState>();
  int wakeups = 0;
  auto progress = ui::install_progress_callback(std::move(sender), [&] { ++wakeups; });
  progress(InstallState{InstallState::Checking{}});
  ASSERT_TRUE(receiver.try_recv().has_value());
  { auto closed = std::move(receiver); }
  // The receiver was destroyed with the block above, so this state has nowhere to go; the count
  // still moves from 1 to 2.
  progress(InstallState{InstallState::Verifying{}});
  EXPECT_EQ(wakeups, 2);
}

TEST_F(OpenDeliveryTest, ProgressReachesTheMainThreadWithAWakeUpEach) {
  const auto a = artifact("orbit", "1.0.0", 400000, server_->url("/orbit.wasm"));
  server_->routes().Get("/orbit.wasm", [&](const httplib::Request&, httplib::Response& res) { res.set_content(a.bytes, "application/wasm"); });
  server_->start();

  MainLoop loop;
  std::atomic<int> reports{0};
  auto worker = ui::spawn_delivery_worker(runtime_->handle(), library::remote_experience(a.manifest, std::nullopt), delivery(),
                                          [&] { ++reports; });
  // run_until_finished() polls the executor on this thread, so this is the id that follow() must
  // find when a state arrives.
  auto task = loop.executor.spawn(follow(std::move(worker), std::this_thread::get_id(), {}));
  ASSERT_TRUE(loop.run_until_finished(task));
  auto followed = task.blocking_join().value();

  ASSERT_TRUE(followed.outcome->has_value());
  ASSERT_TRUE(followed.outcome->value().has_value()) << followed.outcome->value().error();
  EXPECT_EQ(followed.outcome->value()->path, cache_->artifact_path(a.manifest));
  EXPECT_EQ(followed.outcome->value()->version, "1.0.0");
  EXPECT_TRUE(followed.all_on_main_thread);
  EXPECT_EQ(followed.kinds, (std::vector<std::size_t>{0, 1, 2, 3}));
  // Four kinds arrive and Downloading may be reported several times, hence a lower bound.
  EXPECT_GE(reports.load(), 4);
  EXPECT_GE(loop.wakeups(), 1);
}

TEST_F(OpenDeliveryTest, ASupersedingOpenAbortsTheWorkerMidDownload) {
  const auto slow = artifact("slow", "1.0.0", 300000, server_->url("/slow.wasm"), 2);
  const auto quick = artifact("quick", "1.0.0", 2000, server_->url("/quick.wasm"), 3);
  server_->routes().Get("/slow.wasm", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(slow.bytes.size(), "application/wasm", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      // The first call hands out 10000 of 300000 bytes. The next one waits at the gate, which
      // stays shut until TearDown(), so the download cannot complete before the abort.
      if (offset == 0) return sink.write(slow.bytes.data(), 10000);
      while (!gate_open_) std::this_thread::sleep_for(2ms);
      return false;
    });
  });
  server_->routes().Get("/quick.wasm", [&](const httplib::Request&, httplib::Response& res) { res.set_content(quick.bytes, "application/wasm"); });
  server_->start();

  MainLoop loop;
  session::BrowserLoadTracker tracker;
  const auto first = tracker.begin(1, "slow").value();
  auto slow_worker = ui::spawn_delivery_worker(runtime_->handle(), library::remote_experience(slow.manifest, std::nullopt), delivery(), {});
  // Taken before the worker is moved into follow(). From here on the tracker can abort the task
  // when another load begins.
  tracker.abort_handle = ui::tracker_abort_handle(slow_worker.join.abort_handle());
  std::atomic<bool> downloading{false};
  auto slow_task = loop.executor.spawn(follow(std::move(slow_worker), std::this_thread::get_id(), [&](const InstallState& s) {
    if (std::holds_alternative<InstallState::Downloading>(s.value)) downloading = true;
  }));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polled by hand, because the slow task does not finish while the gate is shut and
  // run_until_finished() would use up its whole limit.
  while (!downloading && std::chrono::steady_clock::now() < deadline) {
    loop.executor.poll();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(downloading.load());

  // Opening another experience replaces the load and aborts the slow worker.
  const auto second = tracker.begin(1, "quick").value();
  EXPECT_EQ(second, first + 1);
  ASSERT_TRUE(loop.run_until_finished(slow_task));
  auto aborted = slow_task.blocking_join().value();
  // An abort shows as a failed join, not as a delivery error, and leaves no partial download
  // behind.
  ASSERT_FALSE(aborted.outcome->has_value());
  EXPECT_TRUE(aborted.outcome->error().is_cancelled());
  EXPECT_FALSE(fs::exists(cache_->partial_path(slow.manifest)));

  // The install lock went with the aborted worker: the next one installs.
  auto quick_worker = ui::spawn_delivery_worker(runtime_->handle(), library::remote_experience(quick.manifest, std::nullopt), delivery(), {});
  // The gate is still shut, so this install has to succeed even if the slow request's handler is
  // still waiting in the server.
  auto quick_task = loop.executor.spawn(follow(std::move(quick_worker), std::this_thread::get_id(), {}));
  ASSERT_TRUE(loop.run_until_finished(quick_task));
  auto installed = quick_task.blocking_join().value();
  ASSERT_TRUE(installed.outcome->has_value());
  EXPECT_TRUE(installed.outcome->value().has_value());
}

}  // namespace
