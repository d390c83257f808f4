#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sarvo/join_handle.h"
#include "sarvo/task.h"
#include "zembra/ids.h"
#include "zembra/signal.h"
#include "zembra/vnode.h"

namespace sarvo {
class LocalExecutor;
}

namespace zembra {

namespace detail {
class Runtime;
class Differ;

class HookBase {
 public:
  virtual ~HookBase() = default;
  [[nodiscard]] virtual const std::type_info& type() const noexcept = 0;
};

template <class T>
class Hook final : public HookBase {
 public:
  explicit Hook(T initial) : value(std::move(initial)) {}
  [[nodiscard]] const std::type_info& type() const noexcept override { return typeid(T); }
  T value;
};

[[noreturn]] void hook_order_changed(std::size_t index, const std::type_info& stored, const std::type_info& asked);
[[noreturn]] void missing_context(const std::type_info& type);
[[noreturn]] void no_current_scope();

// Runs a callable that makes a task inside a task of its own, so the callable (and what it
// captured) lives as long as the task it made.
template <class F>
sarvo::Task<void> run_owned(F make_task) {
  co_await make_task();
}

}  // namespace detail

// One component instance: its hooks, its tasks and its place in the tree. A component's render
// receives its scope; the scope lives as long as the component stays in the tree, so handlers and
// tasks of the component may keep a reference to it.
//
// Hooks are identified by the order of their calls in a render, so a component calls the same hooks
// in the same order on every render; a hook whose type differs from the one stored at its position
// stops the program.
class Scope {
 public:
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

  [[nodiscard]] ScopeId id() const noexcept { return id_; }

  // A value kept for the life of the component. `init` runs on the first render only; later
  // renders get the stored value.
  template <class F>
    requires std::invocable<F&>
  std::invoke_result_t<F&>& use_hook(F&& init) {
    using T = std::invoke_result_t<F&>;
    const std::size_t index = hook_index_++;
    if (index == hooks_.size()) {
      hooks_.push_back(std::make_unique<detail::Hook<T>>(init()));
    } else if (hooks_[index]->type() != typeid(T)) {
      detail::hook_order_changed(index, hooks_[index]->type(), typeid(T));
    }
    return static_cast<detail::Hook<T>&>(*hooks_[index]).value;
  }

  // A reactive cell of the component: `init` (a function giving the initial value, or the value
  // itself) is used on the first render only.
  template <class F>
  auto use_signal(F&& init) {
    if constexpr (std::invocable<F&>) {
      using T = std::invoke_result_t<F&>;
      return use_hook([&] { return Signal<T>(init()); });
    } else {
      using T = std::decay_t<F>;
      return use_hook([&] { return Signal<T>(std::forward<F>(init)); });
    }
  }

  // The context value of type T provided above this component (on the tree's root scope). A missing
  // context stops the program with a message naming the type.
  template <class T>
  [[nodiscard]] T& use_context() const {
    if (T* found = find_context<T>()) return *found;
    detail::missing_context(typeid(T));
  }
  // The same, or null when no value of type T is provided: for a context a component can do without.
  template <class T>
  [[nodiscard]] T* find_context() const {
    for (const Scope* scope = this; scope; scope = scope->parent_) {
      if (auto it = scope->contexts_.find(std::type_index(typeid(T))); it != scope->contexts_.end()) {
        return static_cast<T*>(it->second.get());
      }
    }
    return nullptr;
  }

  // A callback that renders this component again at the tree's next update. It may be copied,
  // kept, and called from any thread, also after the component or the tree is gone (it then does
  // nothing).
  [[nodiscard]] std::function<void()> schedule_update() const;
  // Marks this component for a render at the next update (UI thread).
  void needs_update();

  // Spawns a task into this component. It runs on the UI thread when the tree waits for work, may
  // await anything of sarvo (join handles, channel receivers, select, timers) and is woken from any
  // thread; it is dropped, unfinished, with the component. The abort handle ends it earlier.
  sarvo::AbortHandle spawn(sarvo::Task<void> task);
  // As above, for a callable returning the task (for example a coroutine lambda): the callable is
  // kept alive with the task, so the lambda's captures stay valid while it runs.
  template <class F>
    requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, sarvo::Task<void>>
  sarvo::AbortHandle spawn(F make_task) {
    return spawn(detail::run_owned(std::move(make_task)));
  }

 private:
  friend class detail::Runtime;
  friend class detail::Differ;
  friend class VirtualTree;
  friend class detail::HtmlWriter;

  Scope(detail::Runtime& runtime, ScopeId id, Scope* parent, Component component);

  detail::Runtime* runtime_;
  ScopeId id_;
  Scope* parent_;
  Component component_;
  unsigned height_;
  std::uint64_t render_count_ = 0;
  std::size_t hook_index_ = 0;
  std::vector<std::unique_ptr<detail::HookBase>> hooks_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> contexts_;
  std::unique_ptr<sarvo::LocalExecutor> executor_;
  std::optional<VNode> last_;  // the mounted render
};

// Spawns a task into the component that runs now: the one rendering, the one whose handler runs, or
// the one whose task is polled. Outside of those the program stops.
sarvo::AbortHandle spawn(sarvo::Task<void> task);
template <class F>
  requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, sarvo::Task<void>>
sarvo::AbortHandle spawn(F make_task) {
  return spawn(detail::run_owned(std::move(make_task)));
}

// The component that runs now (see spawn), or null.
[[nodiscard]] Scope* current_scope() noexcept;

}  // namespace zembra
