#pragma once

// The framework's thread record: every public entry point runs on the thread that started the
// framework, and checks it. The check is inline: drawing code makes it for every shape.

#include <atomic>
#include <thread>

namespace orvale::thread_assert {

namespace detail {
// The framework's thread; the default identity (no thread) until start.
extern std::atomic<std::thread::id> THREAD_ID;
[[noreturn]] void stop_unrecorded();
[[noreturn]] void stop_other_thread();
}  // namespace detail

// Records the calling thread as the framework's thread.
void set_thread_id();

// Stops the program when no thread was recorded, or when the caller runs on another thread.
inline void same_thread() {
  const std::thread::id recorded = detail::THREAD_ID.load(std::memory_order_relaxed);
  if (recorded == std::thread::id{}) [[unlikely]] {
    detail::stop_unrecorded();
  }
  if (recorded != std::this_thread::get_id()) [[unlikely]] {
    detail::stop_other_thread();
  }
}

}  // namespace orvale::thread_assert
