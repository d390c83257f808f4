#pragma once

// The tree's engine: scopes, element ids, dirty components and the work loop. Internal to zembra;
// the public face is VirtualTree.

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zembra/events/event.h"
#include "zembra/frame.h"
#include "zembra/ids.h"
#include "zembra/mutation_sink.h"
#include "zembra/scope.h"
#include "zembra/vnode.h"

namespace zembra::detail {

// What an element id stands for: the mounted template instance it belongs to and, for an element
// with dynamic attributes, which of the template's attribute elements it is (events find their
// listeners through it).
struct ElementRef {
  static constexpr std::uint32_t no_attributes = UINT32_MAX;
  VNodeData* node = nullptr;
  std::uint32_t attribute_element = no_attributes;
  bool live = false;
};

class Runtime {
 public:
  explicit Runtime(Component root);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  [[nodiscard]] Scope& root() noexcept { return *root_; }
  [[nodiscard]] const Scope& root() const noexcept { return *root_; }
  [[nodiscard]] const std::shared_ptr<RuntimeShared>& shared() const noexcept { return shared_; }
  [[nodiscard]] Scope* find(ScopeId id) const noexcept;
  [[nodiscard]] static std::uint64_t render_count_of(const Scope& scope) noexcept { return scope.render_count_; }

  // Scopes.
  Scope& create_scope(Scope* parent, Component component);
  void drop_scope(Scope& scope);
  // Runs the component's render function with its hooks reset to the first.
  [[nodiscard]] VNode render(Scope& scope);
  void mark_dirty(Scope& scope);
  bool mark_dirty_if_current(ScopeId id, std::uint64_t render);

  // Element ids: recycled most recently freed first.
  [[nodiscard]] ElementId allocate(ElementRef ref);
  void retarget(ElementId id, VNodeData* node);
  void free(ElementId id);

  // The public operations of VirtualTree.
  void rebuild(MutationSink& sink);
  [[nodiscard]] bool poll_work(const sarvo::Waker& waker);
  void render_immediate(MutationSink& sink);
  void handle_event(std::string_view name, const events::PlatformEvent& event, ElementId id);
  [[nodiscard]] bool has_dirty() const noexcept { return !dirty_.empty(); }

 private:
  void run_ready_tasks();
  void drain_render_requests();

  std::shared_ptr<RuntimeShared> shared_;
  std::uint64_t next_scope_ = 1;
  std::unordered_map<ScopeId, std::unique_ptr<Scope>> scopes_;
  Scope* root_ = nullptr;
  std::set<std::pair<unsigned, ScopeId>> dirty_;  // by height, so parents render before children
  std::vector<ElementRef> elements_;
  std::vector<ElementId> free_ids_;
  bool built_ = false;
  bool tearing_down_ = false;
};

}  // namespace zembra::detail
