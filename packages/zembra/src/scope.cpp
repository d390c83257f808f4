/*
 * Implements a component's lifetime and the ways its work gets back to the tree. Update callbacks
 * and task wakes hold a weak reference to the shared state plus the scope's id, never the scope
 * itself, so they may outlive both. Free-standing spawn finds its component through the current
 * frame, which the runtime sets around renders, handlers and task polls.
 */
#include "zembra/scope.h"

#include <cstdio>
#include <exception>

#include "kestrin_common/fatal.h"
#include "sarvo/local_executor.h"
#include "zembra/runtime.h"
#include "zembra/type_name.h"

namespace zembra {

namespace detail {

void hook_order_changed(std::size_t index, const std::type_info& stored, const std::type_info& asked) {
  kestrin_common::fatal("zembra: hook " + std::to_string(index) + " holds a value of type " + type_name(stored) +
                        " but this render asks for type " + type_name(asked) +
                        "; a component must call its hooks in the same order on every render");
}

void missing_context(const std::type_info& type) {
  kestrin_common::fatal("zembra: missing context: no value of type " + type_name(type) +
                        " was provided above this component");
}

void no_current_scope() { kestrin_common::fatal("zembra: spawn outside of a component's render, handler or task"); }

namespace {

// A task that throws ends with its exception reported on standard error, not silently.
sarvo::Task<void> report_failure(sarvo::Task<void> task) {
  // The task is held by value in this coroutine's frame, so dropping the wrapper drops the task
  // with it.
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zembra: a task failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "zembra: a task failed\n");
  }
}

}  // namespace
}  // namespace detail

Scope::Scope(detail::Runtime& runtime, ScopeId id, Scope* parent, Component component)
    : runtime_(&runtime),
      id_(id),
      parent_(parent),
      component_(component),
      height_(parent ? parent->height_ + 1 : 0) {}

Scope::~Scope() {
  // Tasks first: they may use the hooks' values and the scope itself. Destroying the executor ends
  // each of them at once, its frame destroyed unfinished.
  executor_.reset();
  while (!hooks_.empty()) hooks_.pop_back();
}

std::function<void()> Scope::schedule_update() const {
  return [shared = std::weak_ptr<detail::RuntimeShared>(runtime_->shared()), id = id_] {
    if (auto tree = shared.lock()) tree->request_render(id);
  };
}

// Writes straight to the dirty set without a lock, unlike the schedule_update callback, which goes
// through the shared state.
void Scope::needs_update() { runtime_->mark_dirty(*this); }

sarvo::AbortHandle Scope::spawn(sarvo::Task<void> task) {
  // Created on the first spawn; a scope without tasks has no executor and is skipped when tasks
  // are polled.
  if (!executor_) {
    executor_ = std::make_unique<sarvo::LocalExecutor>();
    // Installed before the first task enters, so no wake goes unreported.
    executor_->set_wake_callback([shared = std::weak_ptr<detail::RuntimeShared>(runtime_->shared()), id = id_] {
      if (auto tree = shared.lock()) tree->tasks_ready(id);
    });
  }
  return executor_->spawn(detail::report_failure(std::move(task))).abort_handle();
}

sarvo::AbortHandle spawn(sarvo::Task<void> task) {
  Scope* scope = current_scope();
  if (!scope) detail::no_current_scope();
  return scope->spawn(std::move(task));
}

// Null both when no frame is active and when the active frame carries no scope.
Scope* current_scope() noexcept {
  const detail::Frame* frame = detail::current_frame();
  return frame ? frame->scope : nullptr;
}

}  // namespace zembra
