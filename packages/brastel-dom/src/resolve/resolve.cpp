// The per-frame resolve pipeline: network results, the fling, styles, the layout tree, text
// layouts, layout styles, layout with scroll clamping, and the sub-documents, in that order.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "brastel_dom/datetime_input/datetime_input.h"
#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/construct.h"
#include "brastel_dom/layout/containing_blocks.h"
#include "brastel_dom/layout/dispatch.h"
#include "brastel_dom/layout/inline_text.h"
#include "brastel_dom/layout/relayout.h"
#include "brastel_dom/mutator/mutator.h"
#include "brastel_dom/node/text_input.h"
#include "kestrin_common/fatal.h"
#include "kestrin_common/profiler.h"

namespace brastel_dom::document {

namespace {

using kestrin_common::ProfileScope;

// The fling's decay per millisecond: its velocity falls by this fraction of itself each millisecond.
constexpr double fling_decay_per_ms = -0.00300000120000048;
// Both axes must fall below this before the fling ends.
constexpr double fling_stop_velocity = 0.1;  // CSS px per millisecond

std::optional<NodeId> first_element_child(const BaseDocument& doc) {
  for (const NodeId child : doc.root_node().children) {
    if (doc.node(child).is_element()) return child;
  }
  return std::nullopt;
}

// Wall-clock time in whole milliseconds. The fling measures its steps with this, not with the time
// passed to resolve, so two steps within one millisecond give a gap of 0 and move nothing.
double unix_now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) kestrin_common::fatal("system clock before the Unix epoch");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return static_cast<double>(ms);
}

// A CSS pixel size snapped to the style engine's 1/60 px, kept within its integer range.
float snap_to_sixtieths(float size) {
  // Rounds to the nearest sixtieth: 10.01 px gives 600.6, then 601, and comes back as about
  // 10.0167 px.
  const float scaled = std::round(size * 60.0f);
  if (std::isnan(scaled)) return 0.0f;
  // Clamped as a double because a float cannot hold 1073741823 exactly. NaN has to be gone by now,
  // since clamp lets it through and converting it to an integer is undefined.
  const double clamped = std::clamp(static_cast<double>(scaled), -1073741823.0, 1073741823.0);
  return static_cast<float>(static_cast<std::int32_t>(clamped)) / 60.0f;
}

// The device size of a sub-document's window: truncated, negative and NaN sizes giving 0 and sizes
// beyond the range the largest value.
std::uint32_t device_extent(float css, float ratio) {
  const float v = css * ratio;
  // Written as a negated test so that NaN, which compares false with everything, also gives 0.
  if (!(v > 0.0f)) return 0;
  // As a float this constant is 2^32, one more than the largest result. The next float below it is
  // 4294967040, which fits, so the cast that follows stays in range.
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Brings the document up to date for one frame; without a root element it does nothing. Each step
// reads what the ones before it left, so their order matters.
void BaseDocument::resolve(double now) {
  if (!first_element_child(*this)) return;
  const ProfileScope whole("resolve");
  {
    const ProfileScope scope("resolve: handle_messages");
    handle_messages();
  }
  {
    const ProfileScope scope("resolve: scroll_animation");
    resolve_scroll_animation();
  }
  // Looked up again because messages and the fling have been handled since the first test. This id
  // then serves the rest of the frame.
  if (!first_element_child(*this)) kestrin_common::fatal("document has no root element");
  const NodeId root = *first_element_child(*this);
  {
    const ProfileScope scope("resolve: stylist (style recalc)");
    resolve_stylist(now);
  }
  {
    const ProfileScope scope("resolve: layout_children (box construction)");
    // Damage is spread first because the rebuild asks each node's damage whether its boxes can be
    // kept.
    layout::relayout::propagate_damage(*this);
    resolve_layout_children();
  }
  {
    const ProfileScope scope("resolve: deferred_tasks (inline layout / pelvar)");
    resolve_deferred_tasks();
  }
  {
    const ProfileScope scope("resolve: flush_styles_to_layout");
    // Emptied before the walk from the root, so that no entry of the last frame survives into this
    // one.
    stacking_context_roots.clear();
    positioned_boxes.clear();
    flush_styles_to_layout_impl(root, nullptr);
  }
  {
    const ProfileScope scope("resolve: layout (tavrin)");
    resolve_layout();
    (void)apply_pending_scroll_into_view();
    update_hoisted_paint_positions();
    // Comes after layout, because rebuilt nodes carry their relayout damage up to that point.
    layout::relayout::consume_damage(*this);
  }
  resolve_date_time_picker_labels();
  const ProfileScope scope("resolve: subdocs");
  bool animating = false;
  // A copy, so that the loop does not depend on the set staying unchanged while the sub-documents
  // resolve.
  const std::vector<NodeId> hosts(subdocument_nodes.begin(), subdocument_nodes.end());
  for (const NodeId id : hosts) {
    Node& host = nodes->at(id);
    node::ElementData* element = host.element_data();
    if (element == nullptr) continue;
    auto* sub = element->special_as<node::special::SubDocument>();
    if (sub == nullptr || !sub->document) continue;
    DocGuardMut child = sub->document->inner_mut();
    {
      // Sub-documents come after layout because their windows take the host's final size: a width
      // of 300.5 at scale 2 and zoom 1.5 gives 901 device pixels. The view's block closes before
      // the child resolves.
      mutator::ViewportMut view(*child);
      view->scale = viewport.scale;
      view->zoom = viewport.zoom;
      view->color_scheme = viewport.color_scheme;
      const float ratio = viewport.scale * viewport.zoom;
      view->width = device_extent(host.final_layout().size.width, ratio);
      view->height = device_extent(host.final_layout().size.height, ratio);
    }
    child->resolve(now);
    animating = animating || child->is_animating();
  }
  subdocuments_animating = animating;
}

void BaseDocument::resolve_date_time_picker_labels() {
  node::TextInputData* input = focused_text_input();
  if (input == nullptr || !input->date_time_picker || !input->date_time_picker->is_open()) return;
  // The font context is shared under this mutex, which is held for as long as the labels are laid
  // out.
  const std::scoped_lock lock(font_ctx->mutex);
  input->date_time_picker->layout_labels(font_ctx->context, layout_ctx);
}

void BaseDocument::resolve_scroll_animation() {
  auto* fling = std::get_if<ScrollAnimationState::Fling>(&scroll_animation.value);
  if (fling == nullptr) return;
  const double now_ms = unix_now_ms();
  // A 16 ms gap gives a factor of about 0.952; from about 334 ms on the factor is 0 and the fling
  // ends in this step.
  const double dt = now_ms - fling->last_step_ms;
  // After a long frame gap the linear decay would pass below 0 and turn the fling round; it stops
  // instead. A clock that went back in time does not speed it up.
  const double factor = std::clamp(1.0 + dt * fling_decay_per_ms, 0.0, 1.0);
  fling->velocity_x *= factor;
  fling->velocity_y *= factor;
  fling->last_step_ms = now_ms;
  const NodeId target = fling->target;
  // The distance uses the velocity after its decay: at 1 px per ms, a 16 ms step moves about 15.2
  // px. Target, distance and the stop test are all taken before scrolling, and the fling is not
  // read after it.
  const double dx = dt * fling->velocity_x;
  const double dy = dt * fling->velocity_y;
  const bool stopped = std::abs(fling->velocity_x) < fling_stop_velocity && std::abs(fling->velocity_y) < fling_stop_velocity;
  // A fling dispatches no scroll events.
  (void)scroll_node_by_has_changed(target, dx, dy, [](brastel_traits::events::DomEvent) {});
  if (stopped) scroll_animation.value = std::monostate{};
}

void BaseDocument::resolve_layout_children() { resolve_layout_children_recursive(NodeId{0}); }

// Builds the layout children of the nodes whose boxes this frame's damage reached, and keeps the
// others with the boxes below them.
void BaseDocument::resolve_layout_children_recursive(NodeId id) {
  Node& node = nodes->at(id);
  if (!layout::relayout::needs_rebuild(node)) {
    layout::relayout::restyle_anonymous_children(*this, id);
    // The list is dereferenced unchecked, so needs_rebuild must hold for a node that has none yet.
    // Kept nodes are still walked, since a node further down may need building.
    const std::vector<NodeId> kept = *nodes->at(id).layout_children.get();
    for (const NodeId child : kept) resolve_layout_children_recursive(child);
    return;
  }
  std::optional<std::uint16_t> damage;
  // A node built again is laid out again.
  if (const auto* data = node.cressa_element_data.get()) {
    // Worked out from the damage before the rebuild and written back at the very end, so it
    // replaces whatever the steps in between leave on this node.
    damage = (data->damage & ~node::damage::construction) | node::damage::relayout;
  }
  // The old anonymous blocks are freed before new boxes are collected. The store gives freed ids
  // to the next nodes made, so an id in the old list may name another node afterwards.
  node::NodeIdList old = std::move(*node.layout_children.borrow_mut());
  if (old) {
    for (const NodeId child : *old) drop_anonymous_layout_node(child);
  }
  std::vector<NodeId> children;
  std::optional<NodeId> anonymous_block;
  layout::construct::collect_layout_children(*this, id, children, anonymous_block);
  layout::relayout::rebuild_list_items_of(*this, id);
  for (const NodeId child : children) {
    resolve_layout_children_recursive(child);
    Node& c = nodes->at(child);
    c.layout_parent = id;
    // Also clears the request on a child that kept its own boxes, as this node has just collected
    // it anew.
    if (auto* data = c.cressa_element_data.get()) data->damage &= ~node::damage::construction;
  }
  Node& rebuilt = nodes->at(id);
  *rebuilt.layout_children.borrow_mut() = std::move(children);
  if (auto* data = rebuilt.cressa_element_data.get(); data && damage) data->damage = *damage;
}

// Removes an anonymous block and the anonymous blocks nested directly in it, children first. The
// descent stops at any other node, so document nodes laid out inside the block stay in the store;
// a vacant id is passed over.
void BaseDocument::drop_anonymous_layout_node(NodeId id) {
  Node* node = nodes->get(id);
  if (node == nullptr || !node->flags.contains(node::NodeFlags::IS_ANONYMOUS)) return;
  node::NodeIdList children = std::move(*node->layout_children.borrow_mut());
  if (children) {
    for (const NodeId child : *children) drop_anonymous_layout_node(child);
  }
  // The pointer state the block gave its ancestors goes with it, or they would keep :hover and
  // :active with nothing under the pointer.
  forget_pointer_state(id);
  (void)nodes->remove(id);
}

void BaseDocument::resolve_deferred_tasks() {
  std::vector<layout::ConstructionTask> tasks = std::exchange(deferred_construction_nodes, {});
  const ProfileScope scope("deferred tasks", [&] { return std::to_string(tasks.size()) + " tasks"; });
  // Leaves one task for each node: ids 7, 3, 7 become 3, 7. std::sort does not keep equal ids in
  // order, so which of two tasks for a node survives is unspecified and they must be
  // interchangeable.
  std::sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) { return a.node_id < b.node_id; });
  tasks.erase(std::unique(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) { return a.node_id == b.node_id; }),
              tasks.end());
  const float scale = viewport.device_pixel_ratio();
  for (layout::ConstructionTask& task : tasks) {
    const ProfileScope build("build_inline_layout (pelvar)");
    const std::scoped_lock lock(font_ctx->mutex);
    // Widths measured from the earlier content must not outlive it.
    task.layout->min_content_width.reset();
    task.layout->max_content_width.reset();
    layout::construct::build_inline_layout_into(*nodes, layout_ctx, font_ctx->context, *task.layout, task.node_id,
                                                scale);
  }
  for (layout::ConstructionTask& task : tasks) {
    Node& node = nodes->at(task.node_id);
    // Sizes cached for this node came from its previous inline layout, so layout has to compute
    // them again.
    if (node::LayoutData* data = node.layout_data(); data && !data->layout_cache.is_empty()) data->layout_cache.clear();
    node::ElementData* element = node.element_data();
    if (element == nullptr) kestrin_common::fatal("inline root without element data");
    element->inline_layout_data = std::move(task.layout);
  }
  deferred_construction_nodes.clear();
}

void BaseDocument::resolve_layout() {
  const float width = snap_to_sixtieths(style_set.device().viewport_width);
  const float height = snap_to_sixtieths(style_set.device().viewport_height);
  const std::optional<NodeId> root = first_element_child(*this);
  if (!root) kestrin_common::fatal("document has no root element");
  layout::compute_root_layout(*this, *root, width, height);
  // Positions are settled and rounded before the loop below, which takes its scroll limits from
  // the final layout.
  layout::place_in_containing_blocks(*this, {width, height});
  layout::round_layout(*this, *root);

  bool moved = false;
  // Content may have shrunk or boxes grown since the offsets were set, so each is brought back
  // into range. An offset of 0 on both axes is within any limit and is skipped.
  for (std::size_t i = 0; i < nodes->slot_count(); ++i) {
    Node* node = nodes->get(NodeId{i});
    if (node == nullptr || (node->scroll_offset().x == 0.0 && node->scroll_offset().y == 0.0)) continue;
    // Text inputs are not held to these limits; the focused one has its caret brought into view at
    // the end.
    if (const node::ElementData* element = node->element_data();
        element && element->special_as<node::special::TextInput>()) {
      continue;
    }
    const layout::Layout& box = node->final_layout();
    // The farthest offset on one axis. Content 500, scrollbar 15, size 200 and far border 2 give
    // 500 + 15 - 200 + 2 = 317, so an offset of 400 becomes 317. A scrollbar wider than the box
    // counts only up to the box's size, and content that fits gives 0.
    const auto limit = [](float content, float scrollbar, float size, float far_border) {
      const float extent = content + std::min(scrollbar, size) - size + far_border;
      return std::max(0.0, static_cast<double>(std::max(0.0f, extent)));
    };
    const double max_x = limit(box.content_size.width, box.scrollbar_size.width, box.size.width, box.border.right);
    const double max_y = limit(box.content_size.height, box.scrollbar_size.height, box.size.height, box.border.bottom);
    const node::ScrollOffset clamped{std::min(std::max(node->scroll_offset().x, 0.0), max_x),
                               std::min(std::max(node->scroll_offset().y, 0.0), max_y)};
    // The call stands on the left of the "or" so that it runs for every node reached, even once
    // one has moved.
    moved = set_scroll_offset(*node, clamped) || moved;
  }
  if (moved) shell_provider->request_redraw();
  if (focus_node_id) (void)ensure_text_input_caret_visible(*focus_node_id);
}

}  // namespace brastel_dom::document
