#include "orvale/thread_assert.h"

#include <atomic>
#include <thread>

#include "kestrin_common/fatal.h"

namespace orvale::thread_assert {
namespace {

// The default identity names no thread: nothing recorded yet.
std::atomic<std::thread::id> THREAD_ID{};

}  // namespace

void set_thread_id() { THREAD_ID.store(std::this_thread::get_id(), std::memory_order_release); }

void same_thread() {
  const std::thread::id recorded = THREAD_ID.load(std::memory_order_acquire);
  if (recorded == std::thread::id{}) kestrin_common::fatal("assertion failed: THREAD_ID is recorded");
  if (recorded != std::this_thread::get_id()) {
    kestrin_common::fatal("assertion failed: the current thread == THREAD_ID");
  }
}

}  // namespace orvale::thread_assert
