/*
 * Creates a document and keeps its node store consistent with everything that refers to nodes by
 * id. Construction sets up the style device, the document node and the user agent stylesheets, in
 * that order. Cloning and dropping walk subtrees with explicit stacks, and the removal methods
 * clear hover, focus, drag, selection and form records, because a freed id can be given to another
 * node. Viewport changes rebuild the device, clamp the scroll offset again and, when the pixel
 * ratio differs, mark text for a new layout. `DocumentCell` and its guards enforce many readers or
 * one writer at run time.
 */
#include "brastel_dom/document/document.h"

#include <algorithm>

#include "brastel_dom/events/driver.h"
#include "brastel_dom/font_metrics/font_metrics.h"
#include "brastel_dom/html/parser_provider.h"
#include "brastel_dom/mutator/mutator.h"
#include "brastel_dom/net/stylesheet_loader.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::document {
namespace {

// Ids start at 1 and are unique within the process. Relaxed ordering is enough because only the
// uniqueness of the number matters, not its order against other memory.
std::atomic<std::size_t> next_document_id{1};

constexpr std::string_view default_base_url = "data:text/css;charset=utf-8;base64,";

// Missing or unparsable text falls back to the default, so a bad base URL does not stop
// construction. The final `value()` relies on the default itself parsing.
DocumentUrl parse_base_url(const std::optional<std::string>& text) {
  if (text) {
    if (auto parsed = DocumentUrl::from_str(*text)) return std::move(*parsed);
  }
  return DocumentUrl::from_str(default_base_url).value();
}

// Replaces a null provider with a new `Default`, so that the document can call its providers
// without null checks.
template <typename T, typename Default>
std::shared_ptr<T> or_default(std::shared_ptr<T> provider) {
  if (provider) return provider;
  return std::make_shared<Default>();
}

}  // namespace

// --- Guards ---

DocGuard::DocGuard(const BaseDocument& document, std::shared_ptr<DocumentCell> cell)
    : document_(&document), hold_(std::move(cell)) {}
// The moved-from guard gives up its hold, so only the new guard releases the borrow; otherwise one
// borrow would be counted down twice.
DocGuard::DocGuard(DocGuard&& other) noexcept : document_(other.document_), hold_(std::move(other.hold_)) {
  other.hold_ = std::monostate{};
}
// Gives back one shared borrow. A guard without a cell was never counted and changes nothing.
DocGuard::~DocGuard() {
  if (auto* cell = std::get_if<std::shared_ptr<DocumentCell>>(&hold_); cell && *cell) --(*cell)->borrows_;
}

DocGuardMut::DocGuardMut(BaseDocument& document, std::shared_ptr<DocumentCell> cell)
    : document_(&document), hold_(std::move(cell)) {}
DocGuardMut::DocGuardMut(DocGuardMut&& other) noexcept : document_(other.document_), hold_(std::move(other.hold_)) {
  other.hold_ = std::monostate{};
}
DocGuardMut::~DocGuardMut() {
  // A mutable borrow excludes all others, so the count can go straight from -1 to 0.
  if (auto* cell = std::get_if<std::shared_ptr<DocumentCell>>(&hold_); cell && *cell) (*cell)->borrows_ = 0;
}

// `borrows_` is 0 when free, positive for the number of readers and -1 for one writer. Two shared
// borrows make it 2, and it must fall back to 0 before `borrow_mut` succeeds. The guard shares
// ownership of the cell, which keeps the counter alive until it is released.
DocGuard DocumentCell::borrow(const std::shared_ptr<DocumentCell>& cell) {
  if (cell->borrows_ < 0) kestrin_common::fatal("document already mutably borrowed");
  ++cell->borrows_;
  return DocGuard(*cell->document_, cell);
}

DocGuardMut DocumentCell::borrow_mut(const std::shared_ptr<DocumentCell>& cell) {
  if (cell->borrows_ != 0) kestrin_common::fatal("document already borrowed");
  cell->borrows_ = -1;
  return DocGuardMut(*cell->document_, cell);
}

// --- Document defaults ---

void Document::handle_ui_event(brastel_traits::events::UiEvent event) {
  // This default runs the event with a handler that does nothing, leaving only what the driver
  // itself does with it.
  events::driver::NoopEventHandler handler;
  events::driver::run_ui_event(*this, handler, std::move(event));
}

bool Document::poll(TaskContext*) { return false; }

std::size_t Document::id() const { return inner()->document_id; }

// --- Construction ---

BaseDocument::BaseDocument(DocumentConfig config)
    : BaseDocument(std::move(config), util::unbounded_channel<DocumentEvent>()) {}

// The device starts out as a placeholder and is replaced in the body, since `make_device` needs
// the viewport, media type and font context that are initialised here. Each provider is moved out
// of `config` separately, so `config.ua_stylesheets` can still be read afterwards.
BaseDocument::BaseDocument(DocumentConfig config, std::pair<DocumentEventSender, DocumentEventReceiver> channel)
    : document_id(next_document_id.fetch_add(1, std::memory_order_relaxed)),
      nodes(std::make_unique<node::NodeStore>()),
      style_set(cressa::Device{}),
      style_lock(std::make_shared<cressa::SharedRwLock>()),
      animations(std::make_shared<cressa::DocumentAnimationSet>()),
      font_ctx(config.font_ctx ? std::move(config.font_ctx) : text::make_default_font_context()),
      base_url(parse_base_url(config.base_url)),
      media_type(config.media_type.value_or("screen")),
      viewport(config.viewport.value_or(DocumentViewport{})),
      tx(std::move(channel.first)),
      rx(std::move(channel.second)),
      net_provider(or_default<brastel_traits::net::NetProvider, brastel_traits::net::DummyNetProvider>(
          std::move(config.net_provider))),
      navigation_provider(or_default<brastel_traits::navigation::NavigationProvider,
                                     brastel_traits::navigation::DummyNavigationProvider>(
          std::move(config.navigation_provider))),
      shell_provider(or_default<brastel_traits::shell::ShellProvider, brastel_traits::shell::DummyShellProvider>(
          std::move(config.shell_provider))),
      html_parser_provider(or_default<html::HtmlParserProvider, html::DummyHtmlParserProvider>(
          std::move(config.html_parser_provider))) {
  // Every construction sets the style engine's process-wide preferences again.
  cressa::set_bool_pref("layout.grid.enabled", true);
  cressa::set_bool_pref("layout.unimplemented", true);
  cressa::set_bool_pref("layout.columns.enabled", true);
  cressa::set_int_pref("layout.threads", -1);

  (void)style_set.set_device(make_device(viewport, media_type, font_ctx));

  // The document node must be the first one created: `try_root_element` starts its walk at id 0
  // and expects to find it there.
  const NodeId root = create_node(node::NodeData::document());
  nodes->at(root).flags.insert(node::NodeFlags::IS_IN_DOCUMENT);

  // A given list replaces the built-in stylesheet instead of adding to it, so an empty list means
  // no user agent styles at all.
  if (config.ua_stylesheets) {
    for (const auto& css : *config.ua_stylesheets) add_user_agent_stylesheet(css);
  } else {
    add_user_agent_stylesheet(cressa::html_user_agent_stylesheet());
  }

  // The document node gets initial values directly, as the parent style for the root element, and
  // starts with full damage.
  node::ElementStyleData& style = nodes->at(root).cressa_element_data.emplace(node::damage::all);
  style.primary = cressa::initial_computed_values();
}

BaseDocument::~BaseDocument() = default;

NodeId BaseDocument::create_node(node::NodeData data) { return nodes->insert(std::move(data)); }

std::optional<NodeId> BaseDocument::try_root_element() const {
  std::optional<NodeId> found;
  visit_preorder(NodeId{0}, [&found](const Node& node) {
    if (node.is_element()) found = node.id;
    // Returning false once an element is found ends the walk, so the result is the first element
    // in document order.
    return !found;
  });
  return found;
}

const Node& BaseDocument::root_element() const {
  const auto root = try_root_element();
  if (!root) kestrin_common::fatal("document has no root element");
  return nodes->at(*root);
}

// --- Node storage operations ---

NodeId BaseDocument::deep_clone_node(NodeId id) {
  // Copies only a node's own data; links, flags and computed styles are not carried over. Element
  // data is cloned and then registered through the store's `make_element_data`.
  const auto clone_data = [this](const Node& source) {
    switch (source.kind()) {
      case node::NodeKind::Element:
        return node::NodeData::element(nodes->make_element_data(source.element_data()->clone()));
      case node::NodeKind::AnonymousBlock:
        return node::NodeData::anonymous_block(nodes->make_element_data(source.element_data()->clone()));
      case node::NodeKind::Text: return node::NodeData::text(*source.data.text());
      case node::NodeKind::Comment: return node::NodeData::comment();
      case node::NodeKind::Document: break;
    }
    return node::NodeData::document();
  };
  // The top copy is left without a parent, so the caller has to attach it. Its descendants are
  // linked to their copied parents below.
  const NodeId copy = create_node(clone_data(nodes->at(id)));
  // Copies children level by level without recursion: (source, copy) pairs still to fill.
  std::vector<std::pair<NodeId, NodeId>> pending{{id, copy}};
  while (!pending.empty()) {
    const auto [source_id, copy_id] = pending.back();
    pending.pop_back();
    // Creating nodes never touches an existing node's child list, and nodes do not move.
    const std::vector<NodeId>& source_children = nodes->at(source_id).children;
    if (source_children.empty()) continue;
    std::vector<NodeId> copied;
    copied.reserve(source_children.size());
    for (const NodeId child : source_children) {
      const NodeId child_copy = create_node(clone_data(nodes->at(child)));
      nodes->at(child_copy).parent = copy_id;
      copied.push_back(child_copy);
      pending.emplace_back(child, child_copy);
    }
    // The stack changes the order in which subtrees are filled, but each child list is built in
    // one pass, so siblings keep their order.
    nodes->at(copy_id).children = std::move(copied);
  }
  return copy;
}

bool BaseDocument::drop_node_ignoring_parent(NodeId id) {
  const Node* root = nodes->get(id);
  if (root == nullptr) return false;
  // Each dropped id once: a node's slot is emptied right after its own nodes are pushed. The
  // lists are the document's, kept for their capacity: removals come in runs (a list emptied).
  std::vector<NodeId>& removed = drop_scratch.removed;
  std::vector<NodeId>& stack = drop_scratch.stack;
  // The scratch lists are shared by all calls on this document, so this method must not be entered
  // again while it runs. `removed` starts with the top node because that one is dropped outside
  // the loop.
  removed.assign(1, id);
  stack.clear();
  // What a removed node holds, pushed so that it is dropped in this order: its ::before and ::after
  // nodes, the anonymous boxes layout made for it, then its DOM children.
  const auto push_owned = [this, &stack](const Node& node) {
    const std::size_t first = stack.size();
    if (node.before) stack.push_back(*node.before);
    if (node.after) stack.push_back(*node.after);
    if (const auto& layout_children = node.layout_children.get()) {
      for (const NodeId child : *layout_children) {
        const Node* child_node = nodes->get(child);
        if (child_node && child_node->flags.contains(node::NodeFlags::IS_ANONYMOUS)) stack.push_back(child);
      }
    }
    stack.insert(stack.end(), node.children.begin(), node.children.end());
    // The stack pops from its end, so the new part is reversed: ::before, ::after, c1, c2 becomes
    // c2, c1, ::after, ::before, and ::before is dropped first. Entries below `first` belong to
    // other nodes and stay put.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  };
  // What the node owns is pushed before the node is removed, since the reference into the store is
  // no longer valid afterwards.
  push_owned(*root);
  (void)nodes->remove(id);
  while (!stack.empty()) {
    const NodeId next = stack.back();
    stack.pop_back();
    const Node* dropped = nodes->get(next);
    // An id can be reached through more than one list; by the second time its slot is empty and it
    // is skipped.
    if (dropped == nullptr) continue;
    removed.push_back(next);
    push_owned(*dropped);
    (void)nodes->remove(next);
  }
  {
    const std::unique_lock write(animations->mutex);
    if (!animations->sets.empty()) {
      // Sorted so that each animation entry needs only a binary search. The order of `removed` no
      // longer matters at this point.
      std::sort(removed.begin(), removed.end());
      std::erase_if(animations->sets, [&](const auto& entry) {
        return std::binary_search(removed.begin(), removed.end(), NodeId{entry.first.node});
      });
    }
  }
  // A snapshot left under a freed id would stand for the next node given that id. Anonymous boxes
  // and pseudo-elements are never detached on their own, so their snapshots go here. Erased by id:
  // going through every snapshot made each removal cost as much as all the nodes edited since the
  // last restyle (10,000 new rows took 20 s).
  if (!snapshots.empty()) {
    for (const NodeId dropped : removed) snapshots.erase(dropped);
  }
  return true;
}

bool BaseDocument::remove_and_drop_pe(NodeId id) {
  const Node* node = nodes->get(id);
  if (node == nullptr) return false;
  // The parent id is copied out before the drop, because `node` points into a slot that is about
  // to be emptied.
  const std::optional<NodeId> parent_id = node->parent;
  (void)drop_node_ignoring_parent(id);
  if (parent_id) {
    if (Node* parent = nodes->get(*parent_id)) std::erase(parent->children, id);
  }
  return true;
}

// Records the state and attributes as they are now, so it must be called before the change it is
// meant to capture. The flags are set again even if a snapshot exists, so that a node already
// handled is looked at once more.
void BaseDocument::snapshot_node(NodeId id) {
  Node& node = nodes->at(id);
  node.has_snapshot = true;
  node.snapshot_handled.store(false, std::memory_order_relaxed);
  if (snapshots.contains(id)) return;  // the first snapshot since the last restyle wins
  cressa::ElementSnapshot snapshot;
  snapshot.state = node.element_state;
  if (const node::ElementData* element = node.element_data()) {
    snapshot.attrs = element->attrs.inner();
    // What will change is not known yet, so everything is marked as changed. That may cost extra
    // matching but misses no selector.
    snapshot.changed_state = snapshot.changed_id = snapshot.changed_class = snapshot.changed_attrs = true;
  }
  snapshots.emplace(id, std::move(snapshot));
}

// --- Viewport and device ---

cressa::Device BaseDocument::make_device(const DocumentViewport& viewport, std::string_view media_type,
                                         const text::SharedFontContext& font_ctx) {
  cressa::Device device;
  device.media_type = std::string(media_type);
  device.quirks_mode = cressa::QuirksMode::NoQuirks;
  device.device_pixel_ratio = viewport.device_pixel_ratio();
  device.font_metrics = std::make_shared<font_metrics::BrastelFontMetricsProvider>(font_ctx);
  device.default_computed_values = cressa::initial_computed_values();
  device.prefers_color_scheme = viewport.color_scheme == ColorScheme::Dark ? cressa::PrefersColorScheme::Dark
                                                                            : cressa::PrefersColorScheme::Light;
  device.viewport_width = viewport.css_width();
  device.viewport_height = viewport.css_height();
  return device;
}

void BaseDocument::set_stylist_device(cressa::Device device) {
  // The shared lock covers both calls, so a writer of the stylesheets cannot come between setting
  // the device and marking the origins it affects.
  const std::shared_lock author_guard(*style_lock);
  const cressa::OriginSet changed = style_set.set_device(std::move(device));
  style_set.force_stylesheet_origins_dirty(changed);
}

void BaseDocument::set_viewport(DocumentViewport new_viewport) {
  const float old_ratio = viewport.device_pixel_ratio();
  viewport = new_viewport;
  apply_viewport_change(old_ratio);
}

// The caller must have stored the new viewport already and pass the ratio from before. The device
// comes first, then a scroll by zero, which moves nothing by itself but pulls the offset back into
// the new range. Text is laid out again only for a new ratio, because a plain resize leaves the
// glyph scale as it was.
void BaseDocument::apply_viewport_change(float old_ratio) {
  set_stylist_device(make_device(viewport, media_type, font_ctx));
  (void)scroll_viewport_by_has_changed(0.0, 0.0);
  if (viewport.device_pixel_ratio() != old_ratio) {
    invalidate_inline_contexts();
    shell_provider->request_redraw();
  }
}

bool BaseDocument::scroll_viewport_by_has_changed(double dx, double dy) {
  // A document without elements has nothing to scroll (and must still accept a new viewport).
  const auto root = try_root_element();
  if (!root) return false;
  const node::Node& root_node = nodes->at(*root);
  // Window sizes are physical pixels, while scroll offsets and layout sizes are CSS pixels: 1600
  // at scale 2 and zoom 1 is 800.
  const double ratio = static_cast<double>(viewport.scale) * static_cast<double>(viewport.zoom);
  const double window_width = static_cast<double>(viewport.width) / ratio;
  const double window_height = static_cast<double>(viewport.height) / ratio;
  const auto clamp = [](double old_offset, double delta, double content, double window) {
    // A positive delta moves towards the start. With content 2000, window 800 and old offset 1150,
    // a delta of -100 gives 1250, limited to 1200. Content smaller than the window makes the upper
    // limit negative, so the outer max must come last to give 0.
    return std::max(std::min(old_offset - delta, content - window), 0.0);
  };
  const double x = clamp(viewport_scroll.first, dx, root_node.final_layout().size.width, window_width);
  const double y = clamp(viewport_scroll.second, dy, root_node.final_layout().size.height, window_height);
  const bool changed = x != viewport_scroll.first || y != viewport_scroll.second;
  viewport_scroll = {x, y};
  if (changed) ++scroll_generation;
  return changed;
}

// Walks the store's slots instead of the tree, so anonymous blocks, which are not in any DOM child
// list, are reached too. Empty slots and nodes outside the document are skipped.
void BaseDocument::invalidate_inline_contexts() {
  const float scale = viewport.device_pixel_ratio();
  std::vector<NodeId> anonymous_parents;
  for (std::size_t i = 0; i < nodes->slot_count(); ++i) {
    Node* node = nodes->get(NodeId{i});
    if (node == nullptr || !node->is_in_document()) continue;
    node::ElementData* element = node->element_data();
    if (element == nullptr) continue;
    if (element->inline_layout_data) {
      if (node->is_element()) {
        node->add_damage(node::damage::all);
      } else if (node->layout_parent) {
        // An anonymous block with text layout takes no damage itself; its layout parent does,
        // after the loop, so that the box is made again from there.
        anonymous_parents.push_back(*node->layout_parent);
      }
    } else if (node->is_element()) {
      if (auto* input = element->special_as<node::special::TextInput>()) {
        // The font context is shared, so its mutex is held while the editors lay out their text.
        // The scale is set before the refresh, otherwise the new layout would still use the old
        // ratio.
        const std::scoped_lock lock(font_ctx->mutex);
        input->data->editor.set_scale(scale);
        input->data->editor.mark_layout_dirty();
        input->data->editor.refresh_layout(font_ctx->context, layout_ctx);
        if (auto& placeholder = input->data->placeholder_editor) {
          placeholder->set_scale(scale);
          placeholder->mark_layout_dirty();
          placeholder->refresh_layout(font_ctx->context, layout_ctx);
        }
        // The picker copies its label style from the editor, so this must follow the editor's
        // change of scale.
        if (auto& picker = input->data->date_time_picker) picker->restyle_labels_from_template(input->data->editor);
        node->add_damage(node::damage::text_input_relaid_out);
      }
    }
  }
  for (const NodeId parent : anonymous_parents) nodes->at(parent).add_damage(node::damage::all);
}

void BaseDocument::set_shell_provider(std::shared_ptr<brastel_traits::shell::ShellProvider> shell) {
  shell_provider = shell ? std::move(shell) : std::make_shared<brastel_traits::shell::DummyShellProvider>();
}

bool BaseDocument::is_animating() const noexcept {
  return has_active_animations || has_canvas || subdocuments_animating || scroll_animation.is_fling();
}

std::expected<brastel_traits::url::Url, brastel_traits::url::UrlError> BaseDocument::resolve_url(
    std::string_view text) const {
  return brastel_traits::url::Url::parse(text, &base_url.url());
}

std::unique_ptr<net::StylesheetLoader> BaseDocument::make_stylesheet_loader() const {
  return std::make_unique<net::StylesheetLoader>(tx, net_provider, shell_provider, document_id);
}

// --- Removal bookkeeping ---

void BaseDocument::clear_state_along_layout_ancestors(NodeId id, std::uint64_t bit) {
  for (const NodeId ancestor : node_layout_ancestors(id)) {
    Node& node = nodes->at(ancestor);
    // Ancestors that do not carry the bit need no restyle and are left alone.
    if (!node.is_in_document() || (node.element_state & bit) == 0) continue;
    // The snapshot must be taken while the bit is still set; restyling compares it with the state
    // after the change.
    snapshot_node(ancestor);
    node.element_state &= ~bit;
    node.add_restyle_hint(node::restyle::self_and_descendants);
    node.mark_ancestors_dirty();
  }
}

void BaseDocument::forget_pointer_state(NodeId id) {
  // The hovered or active node leaving takes its state off the ancestors that stay, as moving the
  // pointer away would.
  if (hover_node_id == id) {
    clear_state_along_layout_ancestors(id, node::element_state::hover);
    hover_node_id.reset();
    hover_node_is_text = false;
  }
  if (active_node_id == id) {
    clear_state_along_layout_ancestors(id, node::element_state::active);
    active_node_id.reset();
  }
  if (mousedown_node_id == id) mousedown_node_id.reset();
}

// Must run while the node is still in the store and linked to its ancestors: blurring reads the
// node, and hover and active state are cleared along its layout ancestors. It handles one id only,
// so descendants need their own call.
void BaseDocument::forget_removed_node(NodeId id) {
  forget_pointer_state(id);
  if (focus_node_id == id) {
    // Blurring tells the window to stop text input for a focused text field.
    nodes->at(id).blur(*shell_provider);
    focus_node_id.reset();
  }
  // A fling or a pointer drag would go on moving whatever node is given the id next.
  const auto* fling = std::get_if<ScrollAnimationState::Fling>(&scroll_animation.value);
  if (fling && fling->target == id) scroll_animation.value = std::monostate{};
  namespace drag = events::pointer::drag;
  const auto* pan = std::get_if<drag::Panning>(&drag_mode);
  const auto* range = std::get_if<drag::RangeDragging>(&drag_mode);
  if ((pan && pan->state.target == id) || (range && range->node == id)) drag_mode = drag::None{};
  const auto names = [id](const std::optional<SelectionEndpoint>& endpoint) { return endpoint && endpoint->node == id; };
  if (names(text_selection.anchor) || names(text_selection.focus)) text_selection.clear();
  // Called for every node of a removed subtree: the lookups below are skipped while empty.
  if (!form_owners.empty()) {
    form_owners.erase(id);
    // When the removed node is itself a form, the controls that named it as their owner lose that
    // entry too.
    if (nodes->at(id).element_named(atoms::form) != nullptr) {
      std::erase_if(form_owners, [id](const auto& entry) { return entry.second == id; });
    }
  }
  if (!deferred_construction_nodes.empty()) {
    std::erase_if(deferred_construction_nodes, [id](const auto& task) { return task.node_id == id; });
  }
  if (!subdocument_nodes.empty()) subdocument_nodes.erase(id);
}

// --- Forms ---

void BaseDocument::reset_form_owner(NodeId id) {
  const Node& control = nodes->at(id);
  const node::ElementData* element = control.data.downcast_element();
  if (element == nullptr) return;
  // A form attribute that gives the id of a form element wins over any enclosing form.
  if (const auto form_id = element->attr(atoms::form_attr)) {
    if (const auto found = nodes_by_id.find(std::string(*form_id)); found != nodes_by_id.end()) {
      if (const Node* owner = nodes->get(found->second); owner && owner->element_named(atoms::form)) {
        form_owners[id] = found->second;
        return;
      }
    }
  }
  // The walk starts at the parent and stops at the nearest form, so with nested forms the inner
  // one becomes the owner.
  for (std::optional<NodeId> ancestor = control.parent; ancestor;) {
    const Node& node = nodes->at(*ancestor);
    if (node.element_named(atoms::form)) {
      form_owners[id] = *ancestor;
      return;
    }
    ancestor = node.parent;
  }
  // A control that left its form (moved out of any form) no longer belongs to the old one.
  form_owners.erase(id);
}

}  // namespace brastel_dom::document
