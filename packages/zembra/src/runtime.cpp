/*
 * Runs the update cycle of a tree: signal writes, render requests and tasks mark scopes dirty,
 * poll_work reports whether a render is due, and render_immediate renders those scopes and sends
 * the differences to the sink. rebuild must come first, and only once. Requests and woken tasks
 * wait in mutex-guarded queues in the shared state and are drained here. They carry scope ids
 * instead of pointers, so work for a scope that has been dropped is skipped at lookup.
 */
#include "zembra/runtime.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_set>

#include "kestrin_common/fatal.h"
#include "sarvo/local_executor.h"
#include "zembra/differ.h"

namespace zembra::detail {

namespace {

// Maps an attribute name to the event name that handle_event receives: "onclick" becomes "click",
// and a name without the prefix stays as it is.
std::string_view event_name(std::string_view attribute_name) {
  return attribute_name.starts_with("on") ? attribute_name.substr(2) : attribute_name;
}

}  // namespace

Runtime::Runtime(Component root) : shared_(std::make_shared<RuntimeShared>()) {
  if (!root) kestrin_common::fatal("zembra: a tree needs a root component");
  shared_->runtime = this;
  // Takes slot 0 before anything is allocated, so allocate hands out ids from 1 up.
  elements_.push_back(ElementRef{nullptr, ElementRef::no_attributes, true});  // the root element
  root_ = &create_scope(nullptr, root);
}

Runtime::~Runtime() {
  // From here on signal writes and render requests reach nothing.
  shared_->runtime = nullptr;
  // Destructors of tasks and hooks may still call mark_dirty; this flag turns that into a no-op.
  tearing_down_ = true;
  // Children before parents, so that no scope outlives the one it may reference.
  std::vector<std::unique_ptr<Scope>> order;
  order.reserve(scopes_.size());
  for (auto& [id, scope] : scopes_) order.push_back(std::move(scope));
  scopes_.clear();
  // Deepest first, and the newest first at equal height: ids 1, 2 and 3 at heights 0, 1 and 1 sort
  // as 3, 2, 1.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a->height_ != b->height_ ? a->height_ > b->height_ : a->id_ > b->id_;
  });
  order.clear();
}

Scope* Runtime::find(ScopeId id) const noexcept {
  auto it = scopes_.find(id);
  return it == scopes_.end() ? nullptr : it->second.get();
}

// Scope ids only count up and are not reused, so an old id held by a callback can't reach a newer
// scope. The table owns scopes through pointers, so the returned reference survives a rehash.
Scope& Runtime::create_scope(Scope* parent, Component component) {
  const ScopeId id{next_scope_++};
  auto scope = std::unique_ptr<Scope>(new Scope(*this, id, parent, component));
  Scope& created = *scope;
  scopes_.emplace(id, std::move(scope));
  return created;
}

// Destroys the scope, so the caller's reference is dead on return.
void Runtime::drop_scope(Scope& scope) {
  dirty_.erase({scope.height_, scope.id_});
  auto it = scopes_.find(scope.id_);
  if (it == scopes_.end()) return;
  // Out of the table first: whatever the scope's tasks and hooks do while they are destroyed can no
  // longer reach it.
  std::unique_ptr<Scope> dropped = std::move(it->second);
  scopes_.erase(it);
  dropped.reset();
}

VNode Runtime::render(Scope& scope) {
  FrameGuard frame(this, &scope, true);
  // Cleared before the component runs: this render answers the pending mark, while a mark made
  // during it stays for later.
  dirty_.erase({scope.height_, scope.id_});
  scope.hook_index_ = 0;
  // Makes subscriptions from earlier renders stale. A cell read in render 3 but not in render 4
  // fails the check in mark_dirty_if_current and no longer triggers a render.
  ++scope.render_count_;
  try {
    return scope.component_(scope);
  } catch (const std::exception& error) {
    kestrin_common::fatal(std::string("zembra: a component failed to render: ") + error.what());
  } catch (...) {
    kestrin_common::fatal("zembra: a component failed to render");
  }
}

void Runtime::mark_dirty(Scope& scope) {
  if (tearing_down_) return;
  dirty_.insert({scope.height_, scope.id_});
  shared_->wake();
}

bool Runtime::mark_dirty_if_current(ScopeId id, std::uint64_t render) {
  Scope* scope = find(id);
  if (!scope || scope->render_count_ != render) return false;
  mark_dirty(*scope);
  return true;
}

// With ids 5 and then 7 freed, the next calls return 7, then 5, and after that the table grows.
ElementId Runtime::allocate(ElementRef ref) {
  ref.live = true;
  if (!free_ids_.empty()) {
    const ElementId id = free_ids_.back();
    free_ids_.pop_back();
    elements_[id.value] = ref;
    return id;
  }
  const ElementId id{static_cast<std::uint32_t>(elements_.size())};
  elements_.push_back(ref);
  return id;
}

// The table holds raw node pointers, so an id that passes to a new node must be repointed before
// handle_event follows it.
void Runtime::retarget(ElementId id, VNodeData* node) { elements_.at(id.value).node = node; }

void Runtime::free(ElementId id) {
  if (id == root_element_id || id.value >= elements_.size() || !elements_[id.value].live) {
    kestrin_common::fatal("zembra: element id " + std::to_string(id.value) + " freed twice");
  }
  // Also clears the node pointer, so a late event for this id finds nothing to call.
  elements_[id.value] = ElementRef{};
  free_ids_.push_back(id);
}

void Runtime::rebuild(MutationSink& sink) {
  if (built_) kestrin_common::fatal("zembra: rebuild of a tree that is already built");
  built_ = true;
  // Requests queued before the build become marks, and the render below clears the root's own, so
  // the first build answers it.
  drain_render_requests();
  root_->last_.emplace(render(*root_));
  Differ differ(*this, sink, *root_);
  const std::size_t m = differ.create(*root_->last_);
  sink.append_children(root_element_id, m);
}

void Runtime::drain_render_requests() {
  std::vector<ScopeId> requests;
  {
    std::lock_guard lock(shared_->mutex);
    // Swapping keeps the lock short and leaves an empty queue for requests that arrive meanwhile.
    requests.swap(shared_->render_requests);
  }
  for (ScopeId id : requests) {
    if (Scope* scope = find(id)) dirty_.insert({scope->height_, scope->id_});
  }
}

void Runtime::run_ready_tasks() {
  std::vector<ScopeId> ready;
  {
    std::lock_guard lock(shared_->mutex);
    ready.swap(shared_->task_scopes);
  }
  std::unordered_set<ScopeId> polled;
  for (ScopeId id : ready) {
    // A scope woken several times is polled once per round; wakes during this loop land in the
    // emptied queue for the next round.
    if (!polled.insert(id).second) continue;
    Scope* scope = find(id);
    if (!scope || !scope->executor_) continue;
    FrameGuard frame(this, scope, false);
    scope->executor_->poll();
  }
}

bool Runtime::poll_work(const sarvo::Waker& waker) {
  // Tasks that wake each other could keep this loop going; after a few rounds the poll ends and
  // asks to be polled again.
  constexpr int max_rounds = 8;
  for (int round = 0;; ++round) {
    run_ready_tasks();
    if (!built_) return false;
    drain_render_requests();
    if (!dirty_.empty()) return true;
    // The queues are checked and the waker stored under one lock, so work queued in between can't
    // slip by without a wake.
    std::unique_lock lock(shared_->mutex);
    const bool more = !shared_->task_scopes.empty() || !shared_->render_requests.empty();
    if (!more || round + 1 == max_rounds) {
      shared_->waker = waker;
      lock.unlock();
      // Reached with work left only after round 7, the eighth; waking the waker just stored brings
      // the caller back.
      if (more) shared_->wake();
      return false;
    }
  }
}

void Runtime::render_immediate(MutationSink& sink) {
  if (!built_) kestrin_common::fatal("zembra: render_immediate before rebuild");
  drain_render_requests();
  // A component marked again by its own render waits for the next update, so a render that writes
  // what it reads cannot hold the UI thread.
  std::unordered_set<ScopeId> rendered;
  std::vector<ScopeId> again;
  while (!dirty_.empty()) {
    // The set is read afresh each time because rendering a parent may also render or drop a dirty
    // child, which removes the child's entry.
    const ScopeId id = dirty_.begin()->second;
    dirty_.erase(dirty_.begin());
    Scope* scope = find(id);
    if (!scope) continue;
    if (!rendered.insert(id).second) {
      again.push_back(id);
      continue;
    }
    VNode next = render(*scope);
    Differ differ(*this, sink, *scope);
    differ.diff(*scope->last_, next);
    // Replaced only after the diff, which needs the old render to compare against.
    scope->last_ = std::move(next);
  }
  for (ScopeId id : again) {
    // Marked after the loop, since marking inside it would keep the dirty set from emptying.
    if (Scope* scope = find(id)) mark_dirty(*scope);
  }
}

void Runtime::handle_event(std::string_view name, const events::PlatformEvent& event, ElementId id) {
  if (id.value >= elements_.size()) return;
  const ElementRef& ref = elements_[id.value];
  if (!ref.node || ref.attribute_element == ElementRef::no_attributes) return;
  const VNodeData& node = *ref.node;
  Scope* scope = find(node.owner);
  if (!scope) return;
  // Listeners are copied out first, so the calls below no longer read the node, whatever a handler
  // changes.
  std::vector<Listener> listeners;
  for (std::size_t slot : node.tmpl->attribute_elements()[ref.attribute_element].slots) {
    const Attribute& attribute = node.attributes[slot];
    if (attribute.value.is_listener() && event_name(attribute.name) == name) listeners.push_back(attribute.value.listener());
  }
  // Makes the owning component current, so a spawn inside a handler attaches its task there.
  FrameGuard frame(this, scope, false);
  for (const Listener& listener : listeners) {
    // Caught per listener, so one failure doesn't keep the others from running.
    try {
      listener(event);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "zembra: a \"%.*s\" handler failed: %s\n", static_cast<int>(name.size()), name.data(),
                   error.what());
    } catch (...) {
      std::fprintf(stderr, "zembra: a \"%.*s\" handler failed\n", static_cast<int>(name.size()), name.data());
    }
  }
}

}  // namespace zembra::detail
