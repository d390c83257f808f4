#pragma once

#include <memory>
#include <string_view>
#include <typeindex>
#include <utility>

#include "sarvo/waker.h"
#include "zembra/events/event.h"
#include "zembra/ids.h"
#include "zembra/mutation_sink.h"
#include "zembra/scope.h"

namespace zembra {

namespace detail {
class Runtime;
class HtmlWriter;
}

class VirtualTree;

// The tree's wait for work, as a future: polled once, it runs the tasks that are ready and answers
// whether a component needs a render; when none does, it keeps the waker and wakes it when work
// arrives (a signal write, a "schedule render" call from any thread, a task woken from any thread).
// An empty waker polls without asking to be woken.
class WaitForWork {
 public:
  explicit WaitForWork(VirtualTree& tree) : tree_(&tree) {}

  // True when there is work to render.
  bool poll(const sarvo::Waker& waker);

 private:
  VirtualTree* tree_;
};

// A declarative UI: a root component and the tree of components it renders. The tree keeps every
// component's latest render, turns renders into mutations for a document (rebuild, render_immediate)
// and dispatches the document's events to listeners by element id. UI thread only, except for the
// "schedule render" callbacks of its scopes and the wake-ups of its tasks.
//
// A frame loop drives it like this:
//   tree.rebuild(sink);                           // once
//   if (tree.wait_for_work().poll(waker)) tree.render_immediate(sink);   // every frame
//   tree.handle_event("click", event, id);        // for each event of the document
class VirtualTree {
 public:
  explicit VirtualTree(Component root);
  VirtualTree(VirtualTree&&) noexcept;
  VirtualTree& operator=(VirtualTree&&) noexcept;
  // Drops every component with its tasks and hooks, children before parents.
  ~VirtualTree();

  // Provides a context value on the root scope, found by its type with Scope::use_context. A second
  // value of the same type replaces the first.
  template <class T>
  void provide_root_context(T value) {
    root_contexts()[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
  }

  // Renders the whole tree for the first time and writes it into the sink, ending with
  // append_children(root_element_id, count). Called once.
  void rebuild(MutationSink& sink);
  [[nodiscard]] WaitForWork wait_for_work() { return WaitForWork(*this); }
  // Renders every component marked for a render, parents first, and writes the differences.
  void render_immediate(MutationSink& sink);
  // Calls the listeners of the element `id` for the event `name` ("click"), in the scope of the
  // component that rendered them. Unknown ids and elements without such a listener are ignored.
  void handle_event(std::string_view name, const events::PlatformEvent& event, ElementId id);

  [[nodiscard]] Scope& root_scope();

 private:
  friend class WaitForWork;
  friend class detail::HtmlWriter;
  std::unordered_map<std::type_index, std::shared_ptr<void>>& root_contexts();
  std::unique_ptr<detail::Runtime> runtime_;
};

}  // namespace zembra
