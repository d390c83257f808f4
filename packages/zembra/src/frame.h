#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sarvo/waker.h"
#include "zembra/ids.h"

namespace zembra {
class Scope;
}

namespace zembra::detail {

class Runtime;

// The part of a tree that other threads and long-lived handles reach: render requests from
// "schedule render" callbacks, scopes whose tasks were woken, and the waker of the last
// wait-for-work poll. `runtime` is read and written on the UI thread only; it is null once the tree
// is gone, so late signal writes and render requests do nothing.
struct RuntimeShared {
  std::mutex mutex;
  std::vector<ScopeId> render_requests;
  std::vector<ScopeId> task_scopes;
  sarvo::Waker waker;
  Runtime* runtime = nullptr;

  // Both callable from any thread.
  void request_render(ScopeId scope);
  void tasks_ready(ScopeId scope);
  // Wakes the last wait-for-work poll, once.
  void wake();
};

// What runs on this thread right now: a render, an event handler or a task step, and for which
// scope. Renders subscribe the scope to the signals they read; spawn() puts tasks into the scope.
struct Frame {
  Runtime* runtime = nullptr;
  Scope* scope = nullptr;
  bool rendering = false;
};

[[nodiscard]] const Frame* current_frame() noexcept;

class [[nodiscard]] FrameGuard {
 public:
  FrameGuard(Runtime* runtime, Scope* scope, bool rendering) noexcept;
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;
  ~FrameGuard();

 private:
  Frame frame_;
  const Frame* previous_;
};

// Marks `scope` of the tree behind `shared` for a render, if its latest render is `render` (a
// subscription from an older render is stale). Returns false when the subscription is stale or the
// tree or scope is gone. UI thread only.
bool notify_subscriber(const std::shared_ptr<RuntimeShared>& shared, ScopeId scope, std::uint64_t render);

// The tree and scope of the render running now, for a new subscription; null outside renders.
struct Subscriber {
  std::shared_ptr<RuntimeShared> shared;
  ScopeId scope;
  std::uint64_t render = 0;
};
[[nodiscard]] std::optional<Subscriber> rendering_subscriber();

}  // namespace zembra::detail
