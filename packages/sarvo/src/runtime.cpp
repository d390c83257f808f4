/*
 * Runs task steps as handlers posted to one asio io_context, which the worker threads share. A
 * thread-local pointer names the current runtime: workers set it for their whole life, EnterGuard
 * swaps it for a scope, and Handle::current() reads it. Shutdown follows a fixed order: refuse new
 * steps, join the workers, end the live tasks, then wait for the blocking pool.
 */
#include "sarvo/runtime.h"

#include <asio/post.hpp>

#include "kestrin_common/fatal.h"
#include "sarvo/runtime_core.h"

namespace sarvo {
namespace detail {

namespace {
// Set by the threads of start_workers() and not by EnterGuard, so a thread that merely entered a
// runtime may still call block_on().
thread_local bool on_worker_thread = false;
}

RuntimeCore*& current_runtime() noexcept {
  thread_local RuntimeCore* current = nullptr;
  return current;
}

void RuntimeScheduler::schedule(std::shared_ptr<TaskCore> task) {
  if (stopped_.load(std::memory_order_acquire)) return;
  asio::post(io_, [task = std::move(task)] { task->run(); });
}

RuntimeCore::RuntimeCore(const RuntimeOptions& options)
    : work_(asio::make_work_guard(io_)),
      scheduler_(std::make_shared<RuntimeScheduler>(io_)),
      blocking_(this, options.max_blocking_threads, options.blocking_keep_alive) {}

RuntimeCore::~RuntimeCore() { shutdown(); }

void RuntimeCore::start_workers(unsigned count) {
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      current_runtime() = this;
      on_worker_thread = true;
      io_.run();
    });
  }
}

void RuntimeCore::shutdown() noexcept {
  // Runtime's destructor and later ~RuntimeCore both come here; the second call must do nothing.
  if (shut_down_.exchange(true)) return;
  scheduler_->stop();
  work_.reset();
  // Makes run() return without draining the queue; tasks whose steps were left there are ended
  // below.
  io_.stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // With no worker left, end every task still alive; their frames may hold the consumers that
  // blocking jobs wait for, so this comes before waiting for the blocking pool.
  scheduler_->destroy_tracked();
  blocking_.shutdown();
  // Blocking jobs that were still running may have spawned tasks since the first pass.
  scheduler_->destroy_tracked();
}

}  // namespace detail

std::optional<Handle> Handle::try_current() {
  auto* core = detail::current_runtime();
  if (core == nullptr) return std::nullopt;
  return Handle(core->shared_from_this());
}

Handle Handle::current() {
  auto handle = try_current();
  if (!handle) kestrin_common::fatal("there is no sarvo runtime on this thread");
  return *handle;
}

std::shared_ptr<detail::Scheduler> Handle::scheduler() const { return core_->scheduler(); }

void Handle::submit_blocking(detail::BlockingJob job) const { core_->blocking_pool().submit(std::move(job)); }

void Handle::forbid_blocking_here() {
  if (detail::on_worker_thread) kestrin_common::fatal("cannot block a sarvo runtime worker");
}

// The stored handle keeps the core alive while the raw thread-local pointer refers to it. Guards
// must end in reverse order on the same thread: after entering A then B, ending B restores A.
EnterGuard::EnterGuard(Handle handle) : handle_(std::move(handle)), previous_(detail::current_runtime()) {
  detail::current_runtime() = &handle_.core();
}

EnterGuard::~EnterGuard() { detail::current_runtime() = previous_; }

std::expected<Runtime, std::error_code> Runtime::create(RuntimeOptions options) {
  unsigned workers = options.worker_threads;
  // hardware_concurrency() may return 0, hence the minimum of 1.
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  try {
    auto core = std::make_shared<detail::RuntimeCore>(options);
    // If starting a thread throws, unwinding releases core, whose destructor stops and joins the
    // workers already started before the error is returned.
    core->start_workers(workers);
    return Runtime(std::move(core));
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
}

Runtime& Runtime::operator=(Runtime&& other) noexcept {
  if (this != &other) {
    // Handles may keep the old core alive, so dropping the pointer alone would leave its workers
    // running.
    if (core_) core_->shutdown();
    core_ = std::move(other.core_);
  }
  return *this;
}

Runtime::~Runtime() {
  if (core_) core_->shutdown();
}

unsigned Runtime::worker_threads() const { return core_->worker_count(); }

}  // namespace sarvo
