#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/document/document_event.h"
#include "brastel_dom/events/pointer_state.h"
#include "brastel_dom/layout/construction_task.h"
#include "brastel_dom/net/resource.h"
#include "brastel_dom/node/node.h"
#include "brastel_dom/node/node_store.h"
#include "brastel_dom/text/text_engine.h"
#include "brastel_dom/url/document_url.h"
#include "brastel_traits/events.h"
#include "brastel_traits/navigation.h"
#include "brastel_traits/net.h"
#include "brastel_traits/shell.h"

namespace brastel_dom::mutator {
class DocumentMutator;
class ViewportMut;
}
namespace brastel_dom::html {
class HtmlParserProvider;
}
namespace brastel_dom::net {
class StylesheetLoader;
}

namespace brastel_dom::document {

using brastel_traits::NodeId;
using node::Node;

enum class ColorScheme : std::uint8_t { Light = 0, Dark = 1 };

// The window a document is shown in.
struct DocumentViewport {
  std::uint32_t width = 0;   // device pixels
  std::uint32_t height = 0;
  float scale = 1.0f;        // device pixels per CSS pixel
  float zoom = 1.0f;         // page zoom
  ColorScheme color_scheme = ColorScheme::Light;

  [[nodiscard]] float device_pixel_ratio() const noexcept { return scale * zoom; }
  // The viewport in CSS pixels.
  [[nodiscard]] float css_width() const noexcept { return static_cast<float>(width) / device_pixel_ratio(); }
  [[nodiscard]] float css_height() const noexcept { return static_cast<float>(height) / device_pixel_ratio(); }
  friend bool operator==(const DocumentViewport&, const DocumentViewport&) = default;
};

// Two switches that painting reads; the engine never sets them itself.
struct DocumentDebugFlags {
  bool show_layout = false;
  bool highlight_hover = false;
};

struct DocumentConfig {
  std::optional<std::string> base_url;
  // User-agent sheets to install instead of the built-in one (possibly none).
  std::optional<std::vector<std::string>> ua_stylesheets;
  text::SharedFontContext font_ctx;
  std::shared_ptr<brastel_traits::net::NetProvider> net_provider;
  std::shared_ptr<brastel_traits::navigation::NavigationProvider> navigation_provider;
  std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider;
  std::shared_ptr<html::HtmlParserProvider> html_parser_provider;
  std::optional<std::string> media_type;
  std::optional<DocumentViewport> viewport;
};

// A position in the text of an inline root. When the inline root is an anonymous block, `node` is
// its DOM parent and `anonymous_block_index` counts the anonymous blocks among that parent's layout
// children (layout rebuilds anonymous blocks, so their ids are never stored).
struct SelectionEndpoint {
  NodeId node{};
  std::optional<std::size_t> anonymous_block_index;
  std::size_t offset = 0;  // bytes into the inline root's text
};

struct TextSelection {
  std::optional<SelectionEndpoint> anchor;
  std::optional<SelectionEndpoint> focus;
  void clear() noexcept {
    anchor.reset();
    focus.reset();
  }
};

// A selected byte range of one inline root's text, start < end.
struct TextSelectionRange {
  NodeId root{};
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TextSelectionRange&, const TextSelectionRange&) = default;
};

struct ScrollAnimationState {
  struct Fling {
    NodeId target{};
    double last_step_ms = 0.0;  // Unix milliseconds
    double velocity_x = 0.0;    // CSS px per millisecond
    double velocity_y = 0.0;
  };
  std::variant<std::monostate, Fling> value;
  [[nodiscard]] bool is_fling() const noexcept { return std::holds_alternative<Fling>(value); }
};

// An element waiting for an image URL.
struct PendingImage {
  node::NodeRef node;
  net::ImageKind kind;
};

class BaseDocument;

// The borrow counter of a document kept in a single-threaded shared cell.
class DocumentCell;

// Shared access to a document, released when the guard goes away: a plain reference, a borrow of a
// shared cell, a reader lock or a held mutex.
class DocGuard {
 public:
  explicit DocGuard(const BaseDocument& document) : document_(&document) {}
  DocGuard(const BaseDocument& document, std::shared_lock<std::shared_mutex> lock)
      : document_(&document), hold_(std::move(lock)) {}
  DocGuard(const BaseDocument& document, std::unique_lock<std::mutex> lock)
      : document_(&document), hold_(std::move(lock)) {}
  DocGuard(const BaseDocument& document, std::shared_ptr<DocumentCell> cell);
  DocGuard(DocGuard&&) noexcept;
  DocGuard& operator=(DocGuard&&) = delete;
  ~DocGuard();

  const BaseDocument& operator*() const noexcept { return *document_; }
  const BaseDocument* operator->() const noexcept { return document_; }

 private:
  const BaseDocument* document_;
  std::variant<std::monostate, std::shared_ptr<DocumentCell>, std::shared_lock<std::shared_mutex>,
               std::unique_lock<std::mutex>>
      hold_;
};

// Exclusive access to a document, in the same four forms.
class DocGuardMut {
 public:
  explicit DocGuardMut(BaseDocument& document) : document_(&document) {}
  DocGuardMut(BaseDocument& document, std::unique_lock<std::shared_mutex> lock)
      : document_(&document), hold_(std::move(lock)) {}
  DocGuardMut(BaseDocument& document, std::unique_lock<std::mutex> lock) : document_(&document), hold_(std::move(lock)) {}
  DocGuardMut(BaseDocument& document, std::shared_ptr<DocumentCell> cell);
  DocGuardMut(DocGuardMut&&) noexcept;
  DocGuardMut& operator=(DocGuardMut&&) = delete;
  ~DocGuardMut();

  BaseDocument& operator*() const noexcept { return *document_; }
  BaseDocument* operator->() const noexcept { return document_; }

 private:
  BaseDocument* document_;
  std::variant<std::monostate, std::shared_ptr<DocumentCell>, std::unique_lock<std::shared_mutex>,
               std::unique_lock<std::mutex>>
      hold_;
};

// The host's asynchronous task context, opaque to the engine.
struct TaskContext;

// A hostable document.
class Document {
 public:
  virtual ~Document() = default;

  [[nodiscard]] virtual DocGuard inner() const = 0;
  [[nodiscard]] virtual DocGuardMut inner_mut() = 0;
  // Delivers one window-level input event (by default through an event driver with a handler
  // that does nothing).
  virtual void handle_ui_event(brastel_traits::events::UiEvent event);
  // Whether the document's framework did work.
  virtual bool poll(TaskContext* context);
  [[nodiscard]] virtual std::size_t id() const;

  // The concrete document behind the interface, when it is a T.
  template <typename T>
  [[nodiscard]] T* downcast() noexcept { return dynamic_cast<T*>(this); }
  template <typename T>
  [[nodiscard]] const T* downcast() const noexcept { return dynamic_cast<const T*>(this); }
};

// The document of the engine: every node of one HTML document and what styling, layout,
// interaction and resource loading keep about it. Used on one thread at a time.
class BaseDocument : public Document {
 public:
  explicit BaseDocument(DocumentConfig config);
  ~BaseDocument() override;
  BaseDocument(const BaseDocument&) = delete;
  BaseDocument& operator=(const BaseDocument&) = delete;

  [[nodiscard]] DocGuard inner() const override { return DocGuard(*this); }
  [[nodiscard]] DocGuardMut inner_mut() override { return DocGuardMut(*this); }

  // --- Node storage ---
  NodeId create_node(node::NodeData data);
  [[nodiscard]] Node* get_node(NodeId id) noexcept { return nodes->get(id); }
  [[nodiscard]] const Node* get_node(NodeId id) const noexcept { return nodes->get(id); }
  // The node with this id; a vacant id is the broken invariant "invalid key".
  [[nodiscard]] Node& node(NodeId id) { return nodes->at(id); }
  [[nodiscard]] const Node& node(NodeId id) const { return nodes->at(id); }
  [[nodiscard]] bool is_live(const node::NodeRef& ref) const noexcept { return nodes->is_live(ref); }
  [[nodiscard]] const Node& root_node() const { return nodes->at(NodeId{0}); }
  [[nodiscard]] Node& root_node() { return nodes->at(NodeId{0}); }
  // The first element in document order; a document without one is a broken invariant.
  [[nodiscard]] const Node& root_element() const;
  [[nodiscard]] std::optional<NodeId> try_root_element() const;

  NodeId deep_clone_node(NodeId id);
  // Drops a node and everything it holds, leaving its parent's child list as it is; false for a
  // vacant id.
  bool drop_node_ignoring_parent(NodeId id);
  // Drops a node as drop_node_ignoring_parent does, and takes it out of its parent's children.
  bool remove_and_drop_pe(NodeId id);
  void snapshot_node(NodeId id);

  // --- Resolve pipeline ---
  // Brings the document up to date for painting: network results, the fling, styles, the layout
  // tree, text layouts, layout styles, layout and scroll clamping, then the sub-documents. `now` is
  // the animation clock in seconds.
  void resolve(double now);
  void resolve_scroll_animation();
  void resolve_layout_children();
  void resolve_layout_children_recursive(NodeId id);
  void drop_anonymous_layout_node(NodeId id);
  void resolve_deferred_tasks();
  void resolve_layout();
  // Copies computed styles into layout styles from `id` down and builds paint orders; `enclosing`
  // is the hoisted list of the nearest enclosing stacking context (none: `id` is one itself).
  // Clears the layout caches of the boxes whose layout this frame's damage changed; true when the
  // box's own was cleared.
  bool flush_styles_to_layout_impl(NodeId id, std::vector<layout::HoistedPaintChild>* enclosing);
  // Places the hoisted children of every stacking context flushed in this frame from this frame's
  // layout, and computes their content areas.
  void update_hoisted_paint_positions();
  // Lays out the labels of the focused input's open date/time picker that changed since they were
  // last laid out, for the painter.
  void resolve_date_time_picker_labels();

  // --- Scrolling ---
  using ScrollEventSink = std::function<void(brastel_traits::events::DomEvent)>;
  // Scrolls a node by a delta (a positive delta moves towards 0); what it cannot take goes to its
  // DOM parent and finally the viewport. The sink gets one scroll event per node that moved.
  bool scroll_node_by_has_changed(NodeId id, double dx, double dy, const ScrollEventSink& sink);
  // Sets a node's scroll offset; a change counts in `scroll_generation`. True when it changed.
  bool set_scroll_offset(Node& node, node::ScrollOffset offset);
  // Keeps a focused text input's caret inside its box; true when its scroll offset changed.
  bool ensure_text_input_caret_visible(NodeId id);
  // Scrolls the node, or the viewport when there is none; true when anything moved.
  bool scroll_by(std::optional<NodeId> id, double dx, double dy, const ScrollEventSink& sink);
  // Where a scroll into view places a box on one axis of its scroll container (CSSOM View's
  // ScrollLogicalPosition): at its start, centre or end, or by the least scroll that shows it.
  enum class ScrollAlignment : std::uint8_t { Start, Center, End, Nearest };
  // Scrolls each scroll container around the node so that its border box shows, placed by the
  // alignments (CSSOM View, "scroll an element into view"), once the next resolve has laid it out:
  // a node made or moved just now has no place before that. A later request replaces this one; a
  // node that is gone by then is not scrolled to.
  void scroll_into_view_after_layout(NodeId id, ScrollAlignment inline_alignment, ScrollAlignment block_alignment);
  // The request above, carried out on this frame's layout; true when anything moved.
  bool apply_pending_scroll_into_view();

  // --- Hit testing ---
  // The node under a point in document coordinates; none for a document without elements.
  [[nodiscard]] std::optional<node::HitResult> hit(float x, float y) const;
  // A node's border box relative to the viewport (scroll offsets of the node and its layout
  // ancestors and of the viewport taken off); none for a missing node.
  struct ClientRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const ClientRect&, const ClientRect&) = default;
  };
  [[nodiscard]] std::optional<ClientRect> get_client_bounding_rect(NodeId id) const;

  // --- Editing ---
  [[nodiscard]] mutator::DocumentMutator mutate();
  [[nodiscard]] mutator::ViewportMut viewport_mut();

  // --- Viewport and device ---
  void set_viewport(DocumentViewport new_viewport);
  void set_stylist_device(cressa::Device device);
  // Step 3 of the resolve pipeline: flush stylesheet changes, tick animations, restyle, clean up.
  // `now` is the animation clock in seconds.
  void resolve_stylist(double now);
  void set_shell_provider(std::shared_ptr<brastel_traits::shell::ShellProvider> shell);
  [[nodiscard]] static cressa::Device make_device(const DocumentViewport& viewport, std::string_view media_type,
                                                  const text::SharedFontContext& font_ctx);
  // Applies a new viewport after it was stored: device, scroll clamp, and text relayout with a
  // redraw when the device pixel ratio changed from `old_ratio`.
  void apply_viewport_change(float old_ratio);
  // Scrolls the viewport, keeping it within the root element; false when nothing moved (always for
  // a document without elements).
  bool scroll_viewport_by_has_changed(double dx, double dy);
  // Marks every inline layout for rebuilding and lays text-input editors out at the current scale.
  void invalidate_inline_contexts();
  [[nodiscard]] bool is_animating() const noexcept;
  [[nodiscard]] std::expected<brastel_traits::url::Url, brastel_traits::url::UrlError> resolve_url(
      std::string_view text) const;

  // --- Tree traversal ---
  [[nodiscard]] std::vector<NodeId> node_chain(NodeId id) const;
  [[nodiscard]] std::vector<NodeId> node_layout_ancestors(NodeId id) const;
  [[nodiscard]] std::vector<NodeId> ancestor_chain_from_root(NodeId id) const;
  [[nodiscard]] std::strong_ordering compare_document_order(NodeId a, NodeId b) const;
  using MutVisitor = std::function<void(NodeId, BaseDocument&)>;
  void iter_subtree_mut(NodeId root, const MutVisitor& visitor);
  void iter_children_mut(NodeId id, const MutVisitor& visitor);
  void iter_children_and_pseudos_mut(NodeId id, const MutVisitor& visitor);
  // Calls `visitor` on `root` and its DOM descendants in pre-order until it returns false; stops
  // (returning false) at a child id that names no node.
  bool visit_preorder(NodeId root, const std::function<bool(const Node&)>& visitor) const;
  void collect_all_inline_roots_in_subtree(NodeId id, std::vector<NodeId>& out) const;
  void collect_layout_children_inline_roots(NodeId id, std::optional<NodeId> start_child,
                                            std::optional<NodeId> end_node, std::vector<NodeId>& out) const;
  [[nodiscard]] std::vector<NodeId> collect_inline_roots_in_range(NodeId start, NodeId end) const;

  // --- Stylesheets and sub-documents ---
  void add_user_agent_stylesheet(std::string_view css);
  void process_style_element(NodeId id);
  void add_stylesheet_for_node(cressa::SharedStylesheet sheet, NodeId id);
  bool set_style_property(NodeId id, std::string_view property, std::string_view value);
  bool remove_style_property(NodeId id, std::string_view property);
  [[nodiscard]] bool compute_has_canvas() const;
  void set_sub_document(NodeId id, std::unique_ptr<Document> document);
  void remove_sub_document(NodeId id);
  [[nodiscard]] std::unique_ptr<net::StylesheetLoader> make_stylesheet_loader() const;

  // --- Resources ---
  void handle_messages();
  void load_resource(DocumentEvent event);
  // Ends the wait for an image URL whose request failed; background layers waiting for it show
  // the error state.
  void fail_pending_image(const std::string& url);
  // Where an element's own image comes from: its first src attribute, when not empty, resolved
  // against the base URL.
  [[nodiscard]] std::optional<brastel_traits::url::Url> element_image_url(const Node& node) const;
  // Where a link element's sheet comes from: its first href attribute resolved against the base
  // URL, when its first rel attribute holds the token "stylesheet".
  [[nodiscard]] std::optional<brastel_traits::url::Url> linked_stylesheet_url(const Node& node) const;

  // --- Forms ---
  void reset_form_owner(NodeId id);
  // Submits a form as a navigation request to the navigation provider (at most one request).
  void submit_form(NodeId form, NodeId submitter);
  // Puts every control of the form back to its default: checkedness, range value, text (caret at
  // its end, history emptied) and chosen files.
  void reset_form(NodeId form);

  // --- Focus, hover and active state ---
  // True when focus moved; false when the node already had it.
  bool set_focus_to(NodeId id);
  void clear_focus();
  // Moves focus to the next (previous) focusable element in document order, wrapping around;
  // false when there is none.
  bool focus_next_node();
  bool focus_previous_node();
  bool focus_node_in_direction(bool backward);
  // The focused node, else the root element, else none.
  [[nodiscard]] std::optional<NodeId> get_focussed_node_id() const;
  [[nodiscard]] bool has_focused_text_input() const;
  // The focused text input's state when the focus is on one (a stale focus id gives none).
  [[nodiscard]] node::TextInputData* focused_text_input();
  // True when the hovered node changed.
  bool set_hover_to(float x, float y);
  bool clear_hover();
  bool active_node();
  std::optional<NodeId> unactive_node();
  [[nodiscard]] std::optional<brastel_traits::shell::CursorKind> get_cursor() const;
  [[nodiscard]] std::optional<NodeId> label_bound_input_element(NodeId label) const;
  void toggle_radio(std::string_view group_name, NodeId checked);
  // Sets or clears an element-state bit (hover, active) on a node with a style snapshot first and
  // the restyle marks after.
  void set_element_state_bit(NodeId id, std::uint64_t bit, bool on);

  // --- Text selection from the pointer ---
  [[nodiscard]] std::optional<std::pair<NodeId, std::size_t>> find_text_position(float x, float y) const;
  bool extend_text_selection_to_point(float x, float y);

  // --- Text selection ---
  [[nodiscard]] std::optional<std::pair<NodeId, std::optional<std::size_t>>> anonymous_block_location(NodeId id) const;
  [[nodiscard]] std::optional<NodeId> find_anonymous_block_by_index(NodeId id, std::size_t index) const;
  [[nodiscard]] std::vector<TextSelectionRange> get_text_selection_ranges() const;
  [[nodiscard]] std::optional<std::string> get_selected_text() const;

  // --- Removal bookkeeping ---
  // Takes an element-state bit (hover, active) off a node and its layout ancestors, as moving the
  // pointer away would.
  void clear_state_along_layout_ancestors(NodeId id, std::uint64_t bit);
  // Forgets that the node is hovered, active or pressed, taking hover and active off its ancestors.
  void forget_pointer_state(NodeId id);
  // Forgets every piece of interaction state that names `id`, which is leaving the document: hover,
  // active, focus (the node is blurred), the pressed node, selection endpoints, a fling or pointer
  // drag on it, form ownership, deferred layout work and the sub-document set.
  void forget_removed_node(NodeId id);

  // Identity.
  const std::size_t document_id;
  // Nodes (allocated apart so that the storage's address never changes).
  std::unique_ptr<node::NodeStore> nodes;
  // The lists drop_node_ignoring_parent works with, kept between calls for their capacity.
  struct DropScratch {
    std::vector<NodeId> removed;
    std::vector<NodeId> stack;
  } drop_scratch;
  // Style engine.
  cressa::StyleSet style_set;
  cressa::StyleLock style_lock;
  std::unordered_map<NodeId, cressa::ElementSnapshot> snapshots;
  std::shared_ptr<cressa::DocumentAnimationSet> animations;
  std::map<std::string, cressa::SharedStylesheet, std::less<>> ua_stylesheets;
  // Author sheets of nodes, in document order of the nodes.
  std::vector<std::pair<NodeId, cressa::SharedStylesheet>> nodes_to_stylesheet;
  // Text.
  text::SharedFontContext font_ctx;
  text::LayoutContext layout_ctx;
  // Location.
  DocumentUrl base_url;
  std::string media_type;
  // Viewport.
  DocumentViewport viewport;
  std::pair<double, double> viewport_scroll{0.0, 0.0};
  // Counts the changes of the viewport's and every box's scroll offset (a text input's own text
  // scrolling aside): whatever lies under a pointer at rest may have moved since a host last saw
  // this value.
  std::uint64_t scroll_generation = 0;
  // Channel.
  DocumentEventSender tx;
  std::optional<DocumentEventReceiver> rx;
  // Providers.
  std::shared_ptr<brastel_traits::net::NetProvider> net_provider;
  std::shared_ptr<brastel_traits::navigation::NavigationProvider> navigation_provider;
  std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider;
  std::shared_ptr<html::HtmlParserProvider> html_parser_provider;
  // Interaction.
  std::optional<NodeId> hover_node_id;
  std::optional<NodeId> focus_node_id;
  std::optional<NodeId> active_node_id;
  std::optional<NodeId> mousedown_node_id;
  // While a press is held, its node and that node's ancestors at the press, from the root down;
  // emptied after the release. The release's click goes to the nearest of them still in the
  // document that is an ancestor of the released node too.
  std::vector<NodeId> mousedown_chain;
  bool hover_node_is_text = false;
  TextSelection text_selection;
  ScrollAnimationState scroll_animation;
  struct PendingScrollIntoView {
    node::NodeRef node;
    ScrollAlignment inline_alignment = ScrollAlignment::Nearest;
    ScrollAlignment block_alignment = ScrollAlignment::Nearest;
  };
  std::optional<PendingScrollIntoView> pending_scroll_into_view;
  events::pointer::DragMode drag_mode;
  std::optional<std::chrono::steady_clock::time_point> last_mousedown_time;
  std::pair<float, float> last_mousedown_position{0.0f, 0.0f};
  std::uint16_t click_count = 0;
  bool caret_visible = true;
  // Deferred work.
  std::vector<layout::ConstructionTask> deferred_construction_nodes;
  // What the boxes of the last frame were built with, besides the nodes' damage: fonts that came
  // since (a new generation) build every box again, new user-agent sheets every inline SVG.
  struct RelayoutInputs {
    std::uint64_t font_generation = 0;
    std::size_t user_agent_sheets = 0;
  } relayout_inputs;
  // The host stylesheets as inline SVG last joined them, and that text with its custom properties
  // substituted, so that a frame with the same sheets does not substitute them again.
  struct InlineSvgHostCss {
    std::string joined;
    std::string substituted;
    std::uint64_t generation = 0;  // counts the times `substituted` was made again
    // Whether any inline svg kept its image; until then edits need not look for one above them.
    bool kept_any = false;
  } inline_svg_host_css;
  // The stacking contexts the last style flush gave hoisted children lists.
  std::vector<NodeId> stacking_context_roots;
  // The absolutely and fixed positioned boxes the last style flush met, each after the positioned
  // boxes inside it.
  std::vector<NodeId> positioned_boxes;
  std::set<NodeId> subdocument_nodes;
  // Resources and forms.
  std::unordered_map<std::string, node::ImageData> image_cache;
  std::unordered_map<std::string, std::vector<PendingImage>> pending_images;
  std::unordered_set<std::uint64_t> pending_critical_requests;
  std::unordered_map<NodeId, NodeId> form_owners;
  std::unordered_map<std::string, NodeId> nodes_by_id;
  // Flags read by is_animating.
  bool has_active_animations = false;
  bool has_canvas = false;
  bool subdocuments_animating = false;
  DocumentDebugFlags debug_flags;

  [[nodiscard]] std::size_t id() const override { return document_id; }

 private:
  BaseDocument(DocumentConfig config, std::pair<DocumentEventSender, DocumentEventReceiver> channel);
};

// A plain document without a UI framework; also the form in which a document is embedded as a
// sub-document.
class PlainDocument final : public Document {
 public:
  explicit PlainDocument(std::unique_ptr<BaseDocument> document) : document_(std::move(document)) {}
  [[nodiscard]] DocGuard inner() const override { return DocGuard(*document_); }
  [[nodiscard]] DocGuardMut inner_mut() override { return DocGuardMut(*document_); }

 private:
  std::unique_ptr<BaseDocument> document_;
};

// A document in a single-threaded shared cell that counts its borrows: any number of shared
// borrows, or one exclusive borrow. A conflicting borrow is a broken invariant.
class DocumentCell {
 public:
  explicit DocumentCell(std::unique_ptr<BaseDocument> document) : document_(std::move(document)) {}

  [[nodiscard]] static DocGuard borrow(const std::shared_ptr<DocumentCell>& cell);
  [[nodiscard]] static DocGuardMut borrow_mut(const std::shared_ptr<DocumentCell>& cell);

 private:
  friend class DocGuard;
  friend class DocGuardMut;
  std::unique_ptr<BaseDocument> document_;
  int borrows_ = 0;  // > 0 shared borrows, -1 exclusive
};

// A shared handle to a document cell, hostable as a `Document`.
class SharedDocument final : public Document {
 public:
  explicit SharedDocument(std::shared_ptr<DocumentCell> cell) : cell_(std::move(cell)) {}
  [[nodiscard]] DocGuard inner() const override { return DocumentCell::borrow(cell_); }
  [[nodiscard]] DocGuardMut inner_mut() override { return DocumentCell::borrow_mut(cell_); }
  [[nodiscard]] const std::shared_ptr<DocumentCell>& cell() const noexcept { return cell_; }

 private:
  std::shared_ptr<DocumentCell> cell_;
};

}  // namespace brastel_dom::document
