/*
 * Forwards the public tree interface to detail::Runtime, which holds all the state. The special
 * members are defined here because unique_ptr needs the complete Runtime type to destroy it.
 */
#include "zembra/virtual_tree.h"

#include "zembra/runtime.h"

namespace zembra {

VirtualTree::VirtualTree(Component root) : runtime_(std::make_unique<detail::Runtime>(root)) {}
// Moving leaves the source with a null runtime_, so it may then only be destroyed or assigned to.
VirtualTree::VirtualTree(VirtualTree&&) noexcept = default;
VirtualTree& VirtualTree::operator=(VirtualTree&&) noexcept = default;
VirtualTree::~VirtualTree() = default;

void VirtualTree::rebuild(MutationSink& sink) { runtime_->rebuild(sink); }

void VirtualTree::render_immediate(MutationSink& sink) { runtime_->render_immediate(sink); }

void VirtualTree::handle_event(std::string_view name, const events::PlatformEvent& event, ElementId id) {
  runtime_->handle_event(name, event, id);
}

Scope& VirtualTree::root_scope() { return runtime_->root(); }

std::unordered_map<std::type_index, std::shared_ptr<void>>& VirtualTree::root_contexts() {
  return runtime_->root().contexts_;
}

bool WaitForWork::poll(const sarvo::Waker& waker) { return tree_->runtime_->poll_work(waker); }

}  // namespace zembra
