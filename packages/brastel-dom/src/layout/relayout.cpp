#include "brastel_dom/layout/relayout.h"

#include <mutex>
#include <shared_mutex>

#include "brastel_dom/cressa/recalc_style.h"
#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/construct.h"
#include "brastel_dom/node/text_input.h"
#include "brastel_dom/util/atoms.h"

namespace brastel_dom::layout::relayout {

namespace {

using cressa::DisplayInside;
using cressa::DisplayOutside;
using document::BaseDocument;
using node::Node;
using node::NodeFlags;
namespace damage = node::damage;

std::uint16_t damage_of(const Node& node) {
  const node::ElementStyleData* data = node.cressa_element_data.get();
  return data != nullptr ? data->damage : 0;
}

bool is_svg_content(const Node& node) {
  const node::ElementData* element = node.element_data();
  return element != nullptr && element->name.ns == atoms::svg_namespace;
}

// The node's part in the layout tree is built by the builder of its parent's boxes from the node's
// style: inline-level boxes and inline content, table parts (whose styles the table's grid copies),
// display: contents, list items (whose markers their parent lays out), SVG content.
bool built_from_style_by_parent(const Node& node) {
  const cressa::ComputedStyle style = node.primary_styles();
  if (!style || is_svg_content(node)) return true;
  const cressa::Display display = style->display();
  return display.is_contents() || display.list_item || display.outside == DisplayOutside::Inline ||
         display.outside == DisplayOutside::InternalTable;
}

// The builder reads what is inside the node as well: an inline flow box's content is part of its
// inline formatting context (and decides whether the box contains blocks), display: contents and
// table rows and groups hand their children up, SVG content is the SVG image.
bool built_with_content_by_parent(const Node& node) {
  const cressa::ComputedStyle style = node.primary_styles();
  if (!style || is_svg_content(node)) return true;
  const cressa::Display display = style->display();
  if (display.is_contents()) return true;
  if (display.outside == DisplayOutside::InternalTable) return display.inside != DisplayInside::TableCell;
  return construct::is_inline_flow(node);
}

// Marks for rebuilding the nodes that built the damaged node's part of the layout tree: its parent,
// and up through every ancestor whose content its own builder reads.
void reach_builders(BaseDocument& doc, const Node& damaged) {
  for (std::optional<NodeId> up = damaged.parent; up;) {
    Node& builder = doc.node(*up);
    const std::uint16_t before = damage_of(builder);
    builder.add_damage(damage::construction);
    if (!built_with_content_by_parent(builder)) return;
    // An ancestor marked already passed its mark further up.
    if ((before & damage::construction) == damage::construction && builder.cressa_element_data.has_data()) return;
    up = builder.parent;
  }
}

// Builders that copy painted values of their parts too: a table's grid keeps a cell's style for its
// collapsed borders, an inline SVG's image its colours. (Text layouts name their nodes, whose
// colours and decorations painting reads from the nodes' styles.)
bool builder_copies_painted_values(const Node& node) {
  if (is_svg_content(node)) return true;
  const cressa::ComputedStyle style = node.primary_styles();
  return style && style->display().outside == DisplayOutside::InternalTable;
}

void propagate_from(BaseDocument& doc, const Node& node) {
  const std::uint16_t bits = damage_of(node);
  // Construction bits alone are a mark of this pass and say nothing about the node's own style.
  if ((bits & damage::box_kind) != 0 || ((bits & damage::relayout) != 0 && built_from_style_by_parent(node)) ||
      ((bits & damage::repaint) != 0 && builder_copies_painted_values(node))) {
    reach_builders(doc, node);
  }
}

// The styles of an element's ::before and ::after nodes follow the element's restyle.
void sync_pseudo_elements(BaseDocument& doc, const Node& owner) {
  const node::ElementStyleData* owner_data = owner.cressa_element_data.get();
  if (owner_data == nullptr) return;
  const std::pair<std::optional<NodeId>, ::cressa::PseudoElement> slots[] = {
      {owner.before, ::cressa::PseudoElement::Before}, {owner.after, ::cressa::PseudoElement::After}};
  for (const auto& [slot, pseudo] : slots) {
    if (!slot) continue;
    const cressa::ComputedStyle& style = owner_data->pseudo(pseudo);
    Node& pseudo_node = doc.node(*slot);
    node::ElementStyleData* data = pseudo_node.cressa_element_data.get();
    // A pseudo-element that comes or goes damages its owner, whose rebuild makes or removes it.
    if (!style || data == nullptr || data->primary == style) continue;
    const std::uint16_t bits = data->primary ? cressa::compute_layout_damage(*data->primary, *style) : damage::all;
    data->primary = style;
    data->damage |= bits;
    propagate_from(doc, pseudo_node);
  }
}

// A text input whose editor was left for layout to refresh is built again.
void sync_text_input(Node& node) {
  const node::ElementData* element = node.element_data();
  const auto* input = element != nullptr ? element->special_as<node::special::TextInput>() : nullptr;
  if (input == nullptr) return;
  const node::TextInputData& data = *input->data;
  if (data.editor.is_layout_dirty() || (data.placeholder_editor && data.placeholder_editor->is_layout_dirty())) {
    node.add_damage(damage::all);
  }
}

// Nodes whose boxes carry copies of their style made when they were built: a text layout (fonts,
// line heights, spacing), a table's grid, a text editor, a parsed SVG image (colours as well).
bool built_with_style_copies(const Node& node, std::uint16_t bits) {
  const node::ElementData* element = node.element_data();
  const bool svg = element != nullptr && element->name.local == atoms::svg;
  if ((bits & damage::repaint) != 0 && (svg || node.flags.contains(NodeFlags::IS_TABLE_ROOT))) return true;
  if ((bits & damage::relayout) == 0) return false;
  if (node.flags.contains(NodeFlags::IS_INLINE_ROOT) || node.flags.contains(NodeFlags::IS_TABLE_ROOT) || svg) return true;
  return element != nullptr && (element->name.local == atoms::input || element->name.local == atoms::textarea);
}

}  // namespace

void propagate_damage(BaseDocument& doc) {
  std::uint64_t fonts = 0;
  {
    const std::scoped_lock lock(doc.font_ctx->mutex);
    fonts = doc.font_ctx->context.collection.generation();
  }
  const bool new_fonts = fonts != doc.relayout_inputs.font_generation;
  const bool new_sheets = doc.ua_stylesheets.size() != doc.relayout_inputs.user_agent_sheets;
  doc.relayout_inputs = {fonts, doc.ua_stylesheets.size()};
  for (std::size_t i = 0; i < doc.nodes->slot_count(); ++i) {
    Node* node = doc.nodes->get(NodeId{i});
    if (node == nullptr || !node->is_in_document() || !node->cressa_element_data.has_data()) continue;
    // Text is shaped anew with new fonts; an inline SVG takes the host's sheets into its image.
    if (new_fonts) node->add_damage(damage::all);
    if (new_sheets && node->element_data() != nullptr && node->element_data()->name.local == atoms::svg) {
      node->add_damage(damage::all);
    }
    if (node->before || node->after) sync_pseudo_elements(doc, *node);
    sync_text_input(*node);
    propagate_from(doc, *node);
  }
}

bool needs_rebuild(const Node& node) {
  if (!node.layout_children.get().has_value()) return true;
  const std::uint16_t bits = damage_of(node);
  if ((bits & damage::construction) != 0) return true;
  return built_with_style_copies(node, bits);
}

void restyle_anonymous_children(BaseDocument& doc, NodeId container) {
  const Node& owner = doc.node(container);
  const cressa::ComputedStyle parent_style = owner.primary_styles();
  if (!parent_style || damage_of(owner) == 0 || !owner.layout_children.get()) return;
  const std::shared_lock read(*doc.style_lock);
  for (const NodeId child : *owner.layout_children.get()) {
    Node& block = doc.node(child);
    node::ElementStyleData* data = block.cressa_element_data.get();
    if (!block.flags.contains(NodeFlags::IS_ANONYMOUS) || data == nullptr) continue;
    cressa::ComputedStyle style =
        ::cressa::ComputedStyle::inherit_from(*parent_style, cressa::kBlockDisplay, ::cressa::PseudoElement::AnonymousBlock);
    data->damage |= data->primary ? cressa::compute_layout_damage(*data->primary, *style) : damage::all;
    data->primary = std::move(style);
  }
}

void rebuild_list_items_of(BaseDocument& doc, NodeId container) {
  for (const NodeId child : doc.node(container).children) {
    Node& item = doc.node(child);
    const node::ElementData* element = item.element_data();
    if (element != nullptr && element->list_item_data) item.add_damage(damage::construction);
  }
}

void consume_damage(BaseDocument& doc) {
  for (std::size_t i = 0; i < doc.nodes->slot_count(); ++i) {
    Node* node = doc.nodes->get(NodeId{i});
    if (node == nullptr) continue;
    if (node::ElementStyleData* data = node->cressa_element_data.get()) data->damage = 0;
  }
}

void drop_ancestor_layouts(BaseDocument& doc, NodeId id) {
  // Layout ancestors without a full layout have none above them either: each full layout is
  // made inside its parent's.
  for (std::optional<NodeId> up = doc.node(id).layout_parent; up;) {
    Node* ancestor = doc.nodes->get(*up);
    node::LayoutData* data = ancestor != nullptr ? ancestor->layout_data() : nullptr;
    if (data == nullptr || !data->layout_cache.has_final_entry()) return;
    data->layout_cache.clear_final_entry();
    up = ancestor->layout_parent;
  }
}

}  // namespace brastel_dom::layout::relayout
