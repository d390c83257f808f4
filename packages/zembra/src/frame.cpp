/*
 * Tracks what runs on this thread and carries wake-ups and signal writes back to the tree.
 * FrameGuards nest through `current`, each restoring the frame before it. A cell read under a
 * rendering frame records that scope with its render count, and a later notify asks the runtime
 * whether each record still counts.
 */
#include "zembra/frame.h"

#include "zembra/runtime.h"
#include "zembra/signal.h"

namespace zembra::detail {

namespace {
thread_local const Frame* current = nullptr;
}

void RuntimeShared::request_render(ScopeId scope) {
  {
    std::lock_guard lock(mutex);
    render_requests.push_back(scope);
  }
  // The scope is queued first so the woken poll can find it, and the lock is released because
  // wake() takes the same non-recursive mutex.
  wake();
}

void RuntimeShared::tasks_ready(ScopeId scope) {
  {
    std::lock_guard lock(mutex);
    task_scopes.push_back(scope);
  }
  wake();
}

void RuntimeShared::wake() {
  sarvo::Waker taken;
  {
    std::lock_guard lock(mutex);
    // Emptied under the lock but run outside it, so a waker that calls back in cannot deadlock
    // here.
    taken = std::exchange(waker, sarvo::Waker{});
  }
  taken.wake();
}

const Frame* current_frame() noexcept { return current; }

FrameGuard::FrameGuard(Runtime* runtime, Scope* scope, bool rendering) noexcept
    : frame_{runtime, scope, rendering}, previous_(current) {
  current = &frame_;
}

FrameGuard::~FrameGuard() { current = previous_; }

bool notify_subscriber(const std::shared_ptr<RuntimeShared>& shared, ScopeId scope, std::uint64_t render) {
  if (!shared || !shared->runtime) return false;
  return shared->runtime->mark_dirty_if_current(scope, render);
}

std::optional<Subscriber> rendering_subscriber() {
  if (!current || !current->rendering || !current->scope) return std::nullopt;
  return Subscriber{current->runtime->shared(), current->scope->id(), Runtime::render_count_of(*current->scope)};
}

void Subscriptions::subscribe_current() {
  auto subscriber = rendering_subscriber();
  if (!subscriber) return;
  for (auto& record : records_) {
    if (record.scope == subscriber->scope && record.tree.lock() == subscriber->shared) {
      // One record per scope and tree: a cell read in render 7 and again in render 8 has its
      // record moved to 8.
      record.render = subscriber->render;
      return;
    }
  }
  records_.push_back(Record{subscriber->shared, subscriber->scope, subscriber->render});
}

void Subscriptions::notify() {
  // A record is dropped once its scope rendered again without reading the cell, or is gone.
  std::erase_if(records_, [](const Record& record) { return !notify_subscriber(record.tree.lock(), record.scope, record.render); });
}

}  // namespace zembra::detail
