#include "pontrel/kessmir_backend/call_watchdog.h"

#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "kestrin_common/fatal.h"
#include "pontrel/kessmir_backend/v8_engine.h"

namespace pontrel::kessmir_backend {

namespace {

constexpr std::uint64_t idle = 0;
constexpr std::uint64_t stopping = ~std::uint64_t{0};

}  // namespace

std::uint64_t coarse_now_ns() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

CallWatchdog& CallWatchdog::over(v8::Isolate* isolate) {
  // Never destroyed: its thread sleeps in it until the process ends.
  static CallWatchdog* const watchdog = new CallWatchdog(isolate);
  if (isolate != watchdog->isolate_) kestrin_common::fatal("guests run in one isolate");
  return *watchdog;
}

CallWatchdog::CallWatchdog(v8::Isolate* isolate) : isolate_(isolate) {
  try {
    std::thread([this] { run(); }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "[pontrel/kessmir] could not start the guest watchdog; guest calls run without a time limit: %s\n",
                 error.what());
  }
}

void CallWatchdog::watch(std::chrono::nanoseconds limit) {
  {
    const std::lock_guard guard(lock_);
    ++limits_[limit];
  }
  changed_.notify_one();
}

void CallWatchdog::unwatch(std::chrono::nanoseconds limit) {
  const std::lock_guard guard(lock_);
  const auto it = limits_.find(limit);
  if (it != limits_.end() && --it->second == 0) limits_.erase(it);
}

void CallWatchdog::arm(std::chrono::nanoseconds limit) noexcept {
  armed_.store(coarse_now_ns() + static_cast<std::uint64_t>(limit.count()), std::memory_order_relaxed);
}

bool CallWatchdog::disarm() noexcept {
  if (armed_.exchange(idle, std::memory_order_acq_rel) != stopping) return false;
  // The watchdog claimed the call and is asking the engine to stop it, or has asked: a termination
  // that arrived after the call returned would stop the next one, so it is cancelled only once it
  // was requested.
  while (!terminated_.load(std::memory_order_acquire)) std::this_thread::yield();
  terminated_.store(false, std::memory_order_relaxed);
  isolate_->CancelTerminateExecution();
  return true;
}

void CallWatchdog::run() {
  pthread_setname_np(pthread_self(), watchdog_thread_name);
  std::unique_lock guard(lock_);
  for (;;) {
    if (limits_.empty()) {
      changed_.wait(guard);
      continue;
    }
    std::uint64_t deadline = armed_.load(std::memory_order_acquire);
    auto sleep = limits_.begin()->first;
    if (deadline != idle && deadline != stopping) {
      const std::uint64_t now = coarse_now_ns();
      if (now >= deadline) {
        // Only the call that is still armed with this deadline is stopped; one that has just
        // returned leaves the stamp changed and is left alone.
        if (armed_.compare_exchange_strong(deadline, stopping, std::memory_order_acq_rel)) {
          isolate_->TerminateExecution();
          terminated_.store(true, std::memory_order_release);
        }
        continue;
      }
      sleep = std::min(sleep, std::chrono::nanoseconds(deadline - now));
    }
    changed_.wait_for(guard, sleep);
  }
}

}  // namespace pontrel::kessmir_backend
