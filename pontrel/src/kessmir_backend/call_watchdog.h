#pragma once

// Stops a guest call that runs past its time limit, so that downloaded code cannot keep the thread
// that runs the guests (the browser's main thread) for good.
//
// The call path pays one coarse clock reading and one store to arm the watch and one exchange to
// disarm it: it never wakes the watchdog. The watchdog's own thread sleeps until the armed call's
// deadline, or, while no call is armed, for the shortest limit of the guests that exist (any call
// armed meanwhile has a deadline at least that far away), or, without guests, until one is made.
// A call still running at its deadline is stopped through the engine's thread-safe termination.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace v8 {
class Isolate;
}

namespace pontrel::kessmir_backend {

class CallWatchdog {
 public:
  // The watchdog over the isolate that runs the guests; there is one such isolate per process.
  // Made by the first guest; its thread runs until the process ends.
  [[nodiscard]] static CallWatchdog& over(v8::Isolate* isolate);

  // A guest whose calls run under this limit exists from `watch` to `unwatch`.
  void watch(std::chrono::nanoseconds limit);
  void unwatch(std::chrono::nanoseconds limit);

  // Around one guest call; calls do not nest. `disarm` must come right after the call returned,
  // before the isolate runs anything else: true when the watchdog stopped the call. The isolate
  // can then run code again.
  void arm(std::chrono::nanoseconds limit) noexcept;
  [[nodiscard]] bool disarm() noexcept;

  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

 private:
  explicit CallWatchdog(v8::Isolate* isolate);
  [[noreturn]] void run();

  v8::Isolate* isolate_;
  // The armed call's deadline on the coarse monotonic clock in nanoseconds, `idle` when no call is
  // armed, `stopping` once the watchdog has claimed the call to stop it.
  std::atomic<std::uint64_t> armed_{0};
  // Set by the watchdog after it asked the engine to terminate; the call path waits for it before
  // it cancels the termination, so that none is left pending for the next call.
  std::atomic<bool> terminated_{false};

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::chrono::nanoseconds, std::size_t> limits_;  // the guests' limits, with how many have each
};

// The name of the watchdog's thread (thread names have at most 15 characters).
inline constexpr const char* watchdog_thread_name = "guest-watchdog";

// The coarse monotonic clock in nanoseconds: a few nanoseconds to read, a few milliseconds fine.
[[nodiscard]] std::uint64_t coarse_now_ns() noexcept;

}  // namespace pontrel::kessmir_backend
