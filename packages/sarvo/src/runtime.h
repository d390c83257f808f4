#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include "sarvo/join_handle.h"
#include "sarvo/task.h"

namespace sarvo {

namespace detail {
class RuntimeCore;

// A job of the blocking pool: called with true to run it, or with false when the pool drops it
// unstarted (shutdown).
using BlockingJob = std::move_only_function<void(bool run)>;

template <class R>
class BlockingTask final : public JoinState<R> {
 public:
  void abort() noexcept override { aborted_.store(true, std::memory_order_release); }
  [[nodiscard]] bool is_finished() const noexcept override { return JoinState<R>::is_finished(); }

  template <class F>
  void execute(bool run, F& body) {
    if (!run || aborted_.load(std::memory_order_acquire)) {
      this->finish(std::unexpected(JoinError{JoinError::Kind::Cancelled, {}}));
      return;
    }
    try {
      if constexpr (std::is_void_v<R>) {
        body();
        this->finish({});
      } else {
        this->finish(body());
      }
    } catch (...) {
      this->finish(std::unexpected(JoinError{JoinError::Kind::Panicked, describe_exception(std::current_exception())}));
    }
  }

 private:
  std::atomic<bool> aborted_{false};
};
}  // namespace detail

struct RuntimeOptions {
  // Threads that run tasks; 0 means one per processor.
  unsigned worker_threads = 0;
  // The blocking pool grows on demand up to this many threads; further jobs wait in its queue.
  unsigned max_blocking_threads = 64;
  // An idle blocking thread ends after this long.
  std::chrono::milliseconds blocking_keep_alive{10'000};
};

// A shared reference to a running runtime. Spawning through a handle whose runtime has shut down
// gives a join handle that reports a cancellation.
class Handle {
 public:
  explicit Handle(std::shared_ptr<detail::RuntimeCore> core) : core_(std::move(core)) {}

  // The runtime entered on this thread, or the runtime of the worker or blocking thread this runs on.
  [[nodiscard]] static std::optional<Handle> try_current();
  // As try_current, but stops the program when there is none.
  [[nodiscard]] static Handle current();

  template <class T>
  JoinHandle<T> spawn(Task<T> task) const {
    return detail::spawn_on(scheduler(), std::move(task));
  }

  // Runs f on the blocking pool, for work that blocks (files, foreign blocking calls).
  template <class F>
  auto spawn_blocking(F f) const -> JoinHandle<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto state = std::make_shared<detail::BlockingTask<R>>();
    submit_blocking([state, body = std::move(f)](bool run) mutable { state->execute(run, body); });
    return JoinHandle<R>(state);
  }

  // Runs the task on the runtime and blocks this thread until it ends. Not for runtime threads.
  template <class T>
  std::expected<T, JoinError> block_on(Task<T> task) const {
    forbid_blocking_here();
    return spawn(std::move(task)).blocking_join();
  }

  [[nodiscard]] detail::RuntimeCore& core() const { return *core_; }

 private:
  [[nodiscard]] std::shared_ptr<detail::Scheduler> scheduler() const;
  void submit_blocking(detail::BlockingJob job) const;
  static void forbid_blocking_here();

  std::shared_ptr<detail::RuntimeCore> core_;
};

// While alive, makes a runtime the current one of this thread, so that sarvo::spawn and the other
// free functions reach it. Guards nest; destroying one restores the runtime entered before it.
class [[nodiscard]] EnterGuard {
 public:
  explicit EnterGuard(Handle handle);
  EnterGuard(const EnterGuard&) = delete;
  EnterGuard& operator=(const EnterGuard&) = delete;
  ~EnterGuard();

 private:
  Handle handle_;
  detail::RuntimeCore* previous_;
};

// The multi-thread runtime: worker threads that run tasks and timers, and a bounded blocking pool.
// Destroying it shuts it down: the workers stop, every task still alive is ended (its frame
// destroyed unfinished, so its guards release), queued blocking jobs are dropped, and running ones
// are waited for.
class Runtime {
 public:
  [[nodiscard]] static std::expected<Runtime, std::error_code> create(RuntimeOptions options = {});

  Runtime(Runtime&&) noexcept = default;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();

  [[nodiscard]] Handle handle() const { return Handle(core_); }
  [[nodiscard]] EnterGuard enter() const { return EnterGuard(handle()); }

  template <class T>
  JoinHandle<T> spawn(Task<T> task) const {
    return handle().spawn(std::move(task));
  }
  template <class F>
  auto spawn_blocking(F f) const {
    return handle().spawn_blocking(std::move(f));
  }
  template <class T>
  std::expected<T, JoinError> block_on(Task<T> task) const {
    return handle().block_on(std::move(task));
  }

  [[nodiscard]] unsigned worker_threads() const;

 private:
  explicit Runtime(std::shared_ptr<detail::RuntimeCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::RuntimeCore> core_;
};

// Spawns a task on the current runtime (Handle::current()).
template <class T>
JoinHandle<T> spawn(Task<T> task) {
  return Handle::current().spawn(std::move(task));
}

// Runs f on the current runtime's blocking pool.
template <class F>
auto spawn_blocking(F f) {
  return Handle::current().spawn_blocking(std::move(f));
}

}  // namespace sarvo
