#include "brastel_dom/layout/construct.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/form_controls.h"
#include "brastel_dom/layout/inline_svg.h"
#include "brastel_dom/layout/list.h"
#include "brastel_dom/layout/table.h"
#include "brastel_dom/util/atoms.h"
#include "cressa/values/text.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::layout::construct {

namespace {

using cressa::DisplayInside;
using cressa::DisplayOutside;
using document::BaseDocument;
using kestrin_common::Atom;
using node::Node;
using node::NodeFlags;
using node::NodeKind;
using ::cressa::Keyword;

const Atom ol{"ol"};
const Atom br{"br"};
const Atom start{"start"};
const Atom reversed{"reversed"};
const Atom div{"div"};

// A node without a primary style counts as inline flow content, in flow and not floated.
cressa::Display display_of(const Node& node) {
  if (const auto style = node.primary_styles()) return style->display();
  return cressa::Display{DisplayOutside::Inline, DisplayInside::Flow, false};
}

bool is_out_of_flow(const Node& node) {
  const auto style = node.primary_styles();
  if (!style) return false;
  const Keyword position = style->position();
  return position == Keyword::Absolute || position == Keyword::Fixed;
}

bool is_floated(const Node& node) {
  const auto style = node.primary_styles();
  return style && style->float_() != Keyword::None;
}

void clear_construction_damage(Node& node) {
  if (auto* style = node.cressa_element_data.get()) style->damage &= ~node::damage::construction;
}

void set_all_damage(Node& node) { node.add_damage(node::damage::all); }

// A list item with a marker: the marker stands in the item's first line (or starts its text), so
// the item has a line even when nothing of its own is in flow.
bool has_list_marker(const Node& node) {
  const node::ElementData* element = node.element_data();
  return element != nullptr && element->list_item_data;
}

bool is_display_none(const Node& node) {
  const auto style = node.primary_styles();
  return style && style->display().is_none();
}

bool is_hidden_input(const Node& node) {
  const node::ElementData* element = node.element_data();
  return element != nullptr && element->name.local == atoms::input && element->attr(atoms::type) == "hidden";
}

// "img", "svg", "textarea", "input" and "button" are atomic inline boxes wherever they stand.
bool is_atomic_inline_name(const Atom& name) {
  return name == atoms::img || name == atoms::svg || name == atoms::textarea || name == atoms::input ||
         name == atoms::button;
}

// An input whose type gives it a text editor.
bool is_text_editing_type(std::optional<std::string_view> type) {
  if (!type) return true;
  static constexpr std::string_view types[] = {"text", "password", "email", "number", "search", "tel", "url",
                                               "date", "time",     "week",  "month",  "datetime-local"};
  return std::find(std::begin(types), std::end(types), *type) != std::end(types);
}

// The `start` attribute of an ol: an unsigned decimal with an optional leading "+"; anything else
// (a sign but "+", spaces, overflow) gives none.
std::optional<std::uint64_t> parse_start(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Element rules by local name; true when the element is finished (form controls with their own
// state, inline SVG).
bool apply_element_rules(BaseDocument& doc, NodeId id) {
  Node& node = doc.node(id);
  node::ElementData* element = node.element_data();
  if (element == nullptr) return false;
  const Atom& name = element->name.local;
  if (name == atoms::textarea) {
    create_text_editor(doc, id, true);
    return true;
  }
  if (name == atoms::input) {
    const std::optional<std::string_view> type = element->attr(atoms::type);
    if (is_text_editing_type(type)) {
      create_text_editor(doc, id, false);
      return true;
    }
    if (type == "checkbox" || type == "radio") {
      // A state the user toggled survives rebuilds; the attribute only gives the first state.
      if (!element->special_as<node::special::CheckboxInput>()) {
        element->special_data = node::special::CheckboxInput{element->has_attr(atoms::checked)};
      }
      return true;
    }
    if (type == "range") {
      create_range_input(*doc.nodes, id);
      return true;
    }
  }
  if (name == atoms::svg) {
    build_inline_svg(doc, id);
    return true;
  }
  // List numbering: an ol counts from `start` (the first item shows `start`), reversed only when the
  // attribute reads exactly "true".
  std::uint64_t counter = 0;
  bool reverse = false;
  if (name == ol) {
    counter = parse_start(element->attr(start)).value_or(1) - 1;
    reverse = element->attr(reversed) == "true";
  }
  list::collect_list_item_children(doc, counter, reverse, id);
  return false;
}

// Creates the anonymous block that wraps a run of inline content of `container`.
NodeId create_anonymous_block(BaseDocument& doc, NodeId container) {
  const auto parent_style = doc.node(container).primary_styles();
  if (!parent_style) kestrin_common::fatal("anonymous block for a container without style");
  const NodeId id = doc.create_node(node::NodeData::anonymous_block(
      node::ElementData(node::QualName{atoms::html_namespace, div, std::nullopt}, std::vector<node::Attribute>{})));
  Node& block = doc.node(id);
  block.flags.insert(NodeFlags::IS_ANONYMOUS);
  if (doc.node(container).is_in_document()) block.flags.insert(NodeFlags::IS_IN_DOCUMENT);
  {
    const std::shared_lock read(*doc.style_lock);
    node::ElementStyleData& data = block.cressa_element_data.emplace(node::damage::all);
    data.primary = ::cressa::ComputedStyle::inherit_from(*parent_style, cressa::kBlockDisplay,
                                                         ::cressa::PseudoElement::AnonymousBlock);
  }
  block.parent = container;
  block.layout_parent = container;
  return id;
}

// Drops the anonymous block at the end of `out` when it holds only whitespace.
void close_anonymous_block(BaseDocument& doc, std::vector<NodeId>& out, std::optional<NodeId>& open) {
  if (!open) return;
  if (block_is_only_whitespace(doc, *open)) {
    // Boxes that are not there may have been appended after it.
    if (const auto at = std::find(out.rbegin(), out.rend(), *open); at != out.rend()) out.erase(std::next(at).base());
    (void)doc.nodes->remove(*open);
  }
  open.reset();
}

// The root's text layout of the last frame goes into the task, so that text shaped and broken the
// same way again keeps its lines.
void mark_inline_root(BaseDocument& doc, NodeId id, std::unique_ptr<text::TextLayout> previous) {
  Node& node = doc.node(id);
  std::unique_ptr<text::TextLayout> layout = std::move(previous);
  if (!layout) layout = std::make_unique<text::TextLayout>();
  doc.deferred_construction_nodes.push_back(ConstructionTask{id, std::move(layout)});
  node.flags.insert(NodeFlags::IS_INLINE_ROOT);
}

// ::before and ::after of the inline content below an inline root, through inline flow boxes and
// display: contents.
void flush_inline_pseudo_elements(BaseDocument& doc, NodeId parent) {
  const std::vector<NodeId> children = doc.node(parent).children;
  for (const NodeId child : children) {
    flush_pseudo_elements(doc, child);
    const Node& node = doc.node(child);
    const cressa::Display display = display_of(node);
    if (!node.primary_styles() || display.is_contents() ||
        (display.outside == DisplayOutside::Inline && display.inside == DisplayInside::Flow)) {
      flush_inline_pseudo_elements(doc, child);
    }
  }
}

void find_embedded_boxes_recursive(BaseDocument& doc, NodeId parent, NodeId id, std::vector<NodeId>& out);

void find_embedded_boxes_in_children(BaseDocument& doc, NodeId parent, NodeId id, std::vector<NodeId>& out,
                                     bool with_pseudos) {
  const Node& node = doc.node(id);
  const std::optional<NodeId> before = with_pseudos ? node.before : std::nullopt;
  const std::optional<NodeId> after = with_pseudos ? node.after : std::nullopt;
  const std::vector<NodeId> children = node.children;
  // GCC 12 wrongly warns that the optionals' values may be used uninitialized: each is read only once its
  // optional is known to hold one.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  if (before) find_embedded_boxes_recursive(doc, parent, *before, out);
  for (const NodeId child : children) find_embedded_boxes_recursive(doc, parent, child, out);
  if (after) find_embedded_boxes_recursive(doc, parent, *after, out);
#pragma GCC diagnostic pop
}

void find_embedded_boxes_recursive(BaseDocument& doc, NodeId parent, NodeId id, std::vector<NodeId>& out) {
  Node& node = doc.node(id);
  node.layout_parent = parent;
  if (node.kind() == NodeKind::Text || node.kind() == NodeKind::Comment) {
    clear_construction_damage(node);
    return;
  }
  const node::ElementData* element = node.element_data();
  if (element == nullptr) return;
  if (is_hidden_input(node)) return;
  if (node.primary_styles()) {
    const cressa::Display display = display_of(node);
    if (display.outside == DisplayOutside::None && display.inside == DisplayInside::None) {
      clear_construction_damage(node);
      return;
    }
    if (display.is_contents()) {
      clear_construction_damage(node);
      find_embedded_boxes_in_children(doc, parent, id, out, false);
      return;
    }
    // Atomic inline-level boxes, and boxes taken out of the line (positioned, floated) or
    // block-level ones: each is a box of its own, laid out with its own layout children.
    if (!is_inline_flow(node)) {
      out.push_back(id);
      return;
    }
  }
  if (element->name.local == br) {
    clear_construction_damage(node);
    return;
  }
  if (is_atomic_inline_name(element->name.local)) {
    out.push_back(id);
    return;
  }
  clear_construction_damage(node);
  find_embedded_boxes_in_children(doc, id, id, out, true);
}

// The flow rule: an inline formatting root when every in-flow child is inline, the children
// themselves when every one is a block, mixed content otherwise.
void collect_flow_children(BaseDocument& doc, NodeId container, std::vector<NodeId>& out,
                           std::optional<NodeId>& anonymous_block, std::unique_ptr<text::TextLayout>& previous) {
  bool all_inline = true;
  bool all_block = true;
  bool has_contents = false;
  bool counted = false;
  for (const NodeId child_id : doc.node(container).children) {
    const Node& child = doc.node(child_id);
    if (child.is_whitespace_node() || is_out_of_flow(child) || is_floated(child)) continue;
    if (child.kind() == NodeKind::Comment) continue;
    // display: none content generates no box, so it decides nothing about its container's boxes.
    if (is_display_none(child)) continue;
    const cressa::Display display = display_of(child);
    counted = true;
    if (display.is_contents()) {
      has_contents = true;
      continue;
    }
    switch (display.outside) {
      case DisplayOutside::None:
        break;
      case DisplayOutside::Block:
      case DisplayOutside::TableCaption:
      case DisplayOutside::InternalTable:
        all_inline = false;
        break;
      case DisplayOutside::Inline:
        all_block = false;
        if (child.is_or_contains_block()) all_inline = false;
        break;
    }
  }
  if (!counted && !has_list_marker(doc.node(container))) {
    push_non_whitespace_children_and_pseudos(doc, out, doc.node(container));
  } else if (all_inline) {
    mark_inline_root(doc, container, std::move(previous));
    flush_inline_pseudo_elements(doc, container);
    find_inline_layout_embedded_boxes(doc, container, out);
  } else if (all_block && !has_contents) {
    push_non_whitespace_children_and_pseudos(doc, out, doc.node(container));
  } else {
    collect_complex_layout_children(doc, container, out, anonymous_block, ComplexVariant::Flow);
  }
}

void collect_table_children(BaseDocument& doc, NodeId container, std::vector<NodeId>& out) {
  TableBuild build = build_table_context(doc, container);
  Node& node = doc.node(container);
  node.element_data()->special_data =
      node::special::TableRoot{std::shared_ptr<TableContext>(std::move(build.context))};
  node.flags.insert(NodeFlags::IS_TABLE_ROOT);
  if (node.before) out.push_back(*node.before);
  out.insert(out.end(), build.layout_children.begin(), build.layout_children.end());
  if (node.after) out.push_back(*node.after);
}

}  // namespace

bool is_inline_flow(const Node& node) {
  if (!node.primary_styles()) return true;
  const cressa::Display display = display_of(node);
  return display.outside == DisplayOutside::Inline && display.inside == DisplayInside::Flow &&
         !is_out_of_flow(node) && !is_floated(node);
}

void collect_layout_children(BaseDocument& doc, NodeId container, std::vector<NodeId>& out,
                             std::optional<NodeId>& anonymous_block) {
  std::unique_ptr<text::TextLayout> previous;
  {
    Node& node = doc.node(container);
    node.flags.remove(NodeFlags::IS_INLINE_ROOT);
    node.flags.remove(NodeFlags::IS_TABLE_ROOT);
    if (node::ElementData* element = node.element_data()) previous = std::move(element->inline_layout_data);
  }
  flush_pseudo_elements(doc, container);
  if (apply_element_rules(doc, container)) return;

  const Node& node = doc.node(container);
  if (node.children.empty() && !node.before && !node.after && !has_list_marker(node)) return;
  const cressa::Display display = node.primary_styles() ? display_of(node) : cressa::kBlockDisplay;
  switch (display.inside) {
    case DisplayInside::None:
      return;
    case DisplayInside::Contents: {
      clear_construction_damage(doc.node(container));
      const std::vector<NodeId> children = node.children;
      for (const NodeId child : children) collect_layout_children(doc, child, out, anonymous_block);
      return;
    }
    case DisplayInside::Flow:
    case DisplayInside::FlowRoot:
    case DisplayInside::TableCell:
      collect_flow_children(doc, container, out, anonymous_block, previous);
      return;
    case DisplayInside::Flex:
    case DisplayInside::Grid: {
      const bool needs_wrapping = std::any_of(node.children.begin(), node.children.end(), [&](NodeId child) {
        const Node& c = doc.node(child);
        return c.is_text() || display_of(c).is_contents();
      });
      if (needs_wrapping) {
        collect_complex_layout_children(doc, container, out, anonymous_block, ComplexVariant::Flex);
      } else {
        push_non_whitespace_children_and_pseudos(doc, out, node);
      }
      return;
    }
    case DisplayInside::Table:
      collect_table_children(doc, container, out);
      return;
    case DisplayInside::TableRowGroup:
    case DisplayInside::TableColumn:
    case DisplayInside::TableColumnGroup:
    case DisplayInside::TableHeaderGroup:
    case DisplayInside::TableFooterGroup:
    case DisplayInside::TableRow:
      push_non_whitespace_children_and_pseudos(doc, out, node);
      return;
  }
}

void collect_complex_layout_children(BaseDocument& doc, NodeId container, std::vector<NodeId>& out,
                                     std::optional<NodeId>& anonymous_block, ComplexVariant variant) {
  doc.iter_children_and_pseudos_mut(container, [&](NodeId child_id, BaseDocument& d) {
    const Node& child = d.node(child_id);
    if (child.kind() == NodeKind::Comment) return;
    if (variant == ComplexVariant::Flex && child.is_whitespace_node()) return;
    if (child.primary_styles() && display_of(child).is_contents()) {
      collect_layout_children(d, child_id, out, anonymous_block);
      return;
    }
    // A box that is not there neither ends a run of inline content nor starts one; it stays a
    // layout child so that its layout is cleared.
    if (is_display_none(child)) {
      out.push_back(child_id);
      return;
    }
    bool needs_wrapping = child.is_text();
    if (variant == ComplexVariant::Flow && !needs_wrapping) {
      needs_wrapping = display_of(child).outside == DisplayOutside::Inline && !child.is_or_contains_block() &&
                       !is_out_of_flow(child) && !is_floated(child);
    }
    if (needs_wrapping) {
      if (!anonymous_block) {
        anonymous_block = create_anonymous_block(d, container);
        out.push_back(*anonymous_block);
      }
      d.node(*anonymous_block).children.push_back(child_id);
      return;
    }
    close_anonymous_block(d, out, anonymous_block);
    out.push_back(child_id);
  });
  if (anonymous_block && block_is_only_whitespace(doc, *anonymous_block)) close_anonymous_block(doc, out, anonymous_block);
}

bool block_is_only_whitespace(const BaseDocument& doc, NodeId id) {
  const Node& node = doc.node(id);
  return std::all_of(node.children.begin(), node.children.end(),
                     [&](NodeId child) { return doc.node(child).is_whitespace_node(); });
}

void find_inline_layout_embedded_boxes(BaseDocument& doc, NodeId inline_root, std::vector<NodeId>& out) {
  find_embedded_boxes_in_children(doc, inline_root, inline_root, out, true);
}

void push_non_whitespace_children_and_pseudos(const BaseDocument& doc, std::vector<NodeId>& out, const Node& node) {
  if (node.before) out.push_back(*node.before);
  for (const NodeId child : node.children) {
    const Node& c = doc.node(child);
    if (c.is_whitespace_node() || c.kind() == NodeKind::Comment) continue;
    out.push_back(child);
  }
  if (node.after) out.push_back(*node.after);
}

void flush_pseudo_elements(BaseDocument& doc, NodeId element_id) {
  struct Slot {
    std::optional<NodeId> Node::*slot;
    ::cressa::PseudoElement pseudo;
  };
  for (const Slot slot : {Slot{&Node::before, ::cressa::PseudoElement::Before},
                          Slot{&Node::after, ::cressa::PseudoElement::After}}) {
    Node& element = doc.node(element_id);
    cressa::ComputedStyle style;
    if (const auto* data = element.cressa_element_data.get()) style = data->pseudo(slot.pseudo);
    const std::optional<NodeId> existing = element.*slot.slot;
    if (existing && style) {
      Node& pseudo = doc.node(*existing);
      node::ElementStyleData* data = pseudo.cressa_element_data.get();
      if (data == nullptr) data = &pseudo.cressa_element_data.emplace(node::damage::all);
      data->damage = node::damage::all;
      if (data->primary != style) data->primary = style;
      continue;
    }
    if (existing) {
      (void)doc.remove_and_drop_pe(*existing);
      Node& owner = doc.node(element_id);
      owner.*slot.slot = std::nullopt;
      set_all_damage(owner);
      continue;
    }
    if (!style) continue;
    const NodeId pseudo_id = doc.create_node(node::NodeData::anonymous_block(
        node::ElementData(node::QualName{atoms::html_namespace, div, std::nullopt}, std::vector<node::Attribute>{})));
    Node& pseudo = doc.node(pseudo_id);
    pseudo.parent = element_id;
    pseudo.layout_parent = element_id;
    if (doc.node(element_id).is_in_document()) pseudo.flags.insert(NodeFlags::IS_IN_DOCUMENT);
    // Only a first item that is a string makes content; counters, quotes, attributes and images do not.
    if (const auto* content = std::get_if<::cressa::Ptr<::cressa::ContentList>>(&style->get(::cressa::PropertyId::Content));
        content && *content && !(*content)->items.empty() &&
        (*content)->items.front().kind == ::cressa::ContentItem::Kind::String) {
      const NodeId text = doc.create_node(node::NodeData::text((*content)->items.front().text));
      Node& text_node = doc.node(text);
      text_node.parent = pseudo_id;
      if (doc.node(element_id).is_in_document()) text_node.flags.insert(NodeFlags::IS_IN_DOCUMENT);
      doc.node(pseudo_id).children.push_back(text);
    }
    doc.node(pseudo_id).cressa_element_data.emplace(node::damage::all).primary = style;
    Node& owner = doc.node(element_id);
    owner.*slot.slot = pseudo_id;
    set_all_damage(owner);
  }
}

}  // namespace brastel_dom::layout::construct
