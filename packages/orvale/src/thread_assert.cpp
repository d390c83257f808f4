/*
 * Holds the thread id that same_thread compares against; set_thread_id must run first, and relaxed
 * ordering suffices because only the id itself is exchanged.
 */
#include "orvale/thread_assert.h"

#include "kestrin_common/fatal.h"

namespace orvale::thread_assert {

namespace detail {

std::atomic<std::thread::id> THREAD_ID{};

void stop_unrecorded() { kestrin_common::fatal("assertion failed: THREAD_ID is recorded"); }

void stop_other_thread() { kestrin_common::fatal("assertion failed: the current thread == THREAD_ID"); }

}  // namespace detail

void set_thread_id() { detail::THREAD_ID.store(std::this_thread::get_id(), std::memory_order_relaxed); }

}  // namespace orvale::thread_assert
