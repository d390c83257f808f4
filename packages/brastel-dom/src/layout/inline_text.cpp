#include "brastel_dom/layout/inline_text.h"

#include <unicode/unistr.h>

#include "brastel_dom/cressa_to_pelvar/style.h"
#include "brastel_dom/layout/construct.h"
#include "brastel_dom/layout/list.h"
#include "brastel_dom/node/node_store.h"
#include "brastel_dom/util/atoms.h"
#include "cressa_tavrin/convert.h"

namespace brastel_dom::layout::construct {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;
using node::Node;

const kestrin_common::Atom br{"br"};

enum class Transform : std::uint8_t { None, Uppercase, Lowercase };

struct Builder {
  node::NodeStore& nodes;
  pelvar::TreeBuilder& tree;
  float scale;
  std::vector<text::TextLayout::TextSource>& sources;
  std::vector<text::TextLayout::InlineElement>& elements;
  float baseline_shift = 0.0f;  // of the inline element being built, from the line's baseline (CSS px)
  std::size_t boxes = 0;        // inline boxes pushed so far
  std::uint32_t edges = 0;      // inline elements' start and end edges so far, in document order
};

pelvar::WhiteSpaceCollapse white_space_of(const cressa::ComputedValues& style) {
  switch (style.keyword(PropertyId::WhiteSpaceCollapse)) {
    case Keyword::Collapse: return pelvar::WhiteSpaceCollapse::Collapse;
    case Keyword::PreserveBreaks: return pelvar::WhiteSpaceCollapse::PreserveBreaks;
    default: return pelvar::WhiteSpaceCollapse::Preserve;
  }
}

Transform transform_of(const cressa::ComputedValues& style) {
  switch (style.keyword(PropertyId::TextTransform)) {
    case Keyword::Uppercase: return Transform::Uppercase;
    case Keyword::Lowercase: return Transform::Lowercase;
    default: return Transform::None;
  }
}

std::string transformed(const std::string& text, Transform transform) {
  if (transform == Transform::None) return text;
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  if (transform == Transform::Uppercase) unicode.toUpper();
  else unicode.toLower();
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// vertical-align of an atomic inline box; lengths and percentages (of the box's line height) raise
// its baseline by that many device pixels.
void set_vertical_align(pelvar::InlineBox& box, const cressa::ComputedValues& style, float scale) {
  const ::cressa::Value& value = style.get(PropertyId::VerticalAlign);
  if (const auto* length = std::get_if<::cressa::LengthPercentage>(&value)) {
    const float line_height = cressa_to_pelvar::line_height_px(cressa_to_pelvar::style(brastel_traits::NodeId{}, style));
    box.align = pelvar::InlineBoxAlign::Shift;
    box.shift = length->resolve(line_height) * scale;
    return;
  }
  switch (::cressa::as_keyword(value, Keyword::Baseline)) {
    case Keyword::Middle: box.align = pelvar::InlineBoxAlign::Middle; break;
    case Keyword::TextTop: box.align = pelvar::InlineBoxAlign::TextTop; break;
    case Keyword::TextBottom: box.align = pelvar::InlineBoxAlign::TextBottom; break;
    case Keyword::Top: box.align = pelvar::InlineBoxAlign::Top; break;
    case Keyword::Bottom: box.align = pelvar::InlineBoxAlign::Bottom; break;
    default: box.align = pelvar::InlineBoxAlign::Baseline; break;
  }
}

// How far vertical-align raises an inline element's baseline above its parent's (CSS px; negative
// lowers it), as Chromium shifts it: sub and super by a fraction of the parent's font size plus one
// pixel, a length by itself, a percentage of the element's own line height. The keywords that align
// to the line box or the parent's text take no shift here.
float inline_baseline_shift(const cressa::ComputedValues& style, const cressa::ComputedStyle& parent) {
  const ::cressa::Value& value = style.get(PropertyId::VerticalAlign);
  if (const auto* length = std::get_if<::cressa::LengthPercentage>(&value)) {
    const float line_height = cressa_to_pelvar::line_height_px(cressa_to_pelvar::style(brastel_traits::NodeId{}, style));
    return length->resolve(line_height);
  }
  const float parent_font_size = parent ? parent->font_size() : style.font_size();
  switch (::cressa::as_keyword(value, Keyword::Baseline)) {
    case Keyword::Sub: return -(parent_font_size / 5.0f + 1.0f);
    case Keyword::Super: return parent_font_size / 3.0f + 1.0f;
    default: return 0.0f;
  }
}

void push_inline_box(Builder& b, const Node& node) {
  pelvar::InlineBox box;
  box.id = brastel_traits::index_of(node.id);
  if (const auto style = node.primary_styles()) {
    const Keyword position = style->position();
    if (position == Keyword::Absolute || position == Keyword::Fixed) {
      box.kind = pelvar::InlineBoxKind::OutOfFlow;
    } else if (style->float_() != Keyword::None) {
      box.kind = pelvar::InlineBoxKind::Floated;
    }
    set_vertical_align(box, *style, b.scale);
  }
  b.tree.push_inline_box(box);
  ++b.boxes;
}

void build_recursive(Builder& b, NodeId parent, NodeId id, pelvar::WhiteSpaceCollapse mode, Transform transform);

void build_children(Builder& b, NodeId parent, const Node& node, pelvar::WhiteSpaceCollapse mode, Transform transform,
                    bool with_pseudos) {
  if (with_pseudos && node.before) build_recursive(b, parent, *node.before, mode, transform);
  for (const NodeId child : node.children) build_recursive(b, parent, child, mode, transform);
  if (with_pseudos && node.after) build_recursive(b, parent, *node.after, mode, transform);
}

void build_recursive(Builder& b, NodeId parent, NodeId id, pelvar::WhiteSpaceCollapse mode, Transform transform) {
  Node& node = b.nodes.at(id);
  node.layout_parent = parent;
  const cressa::ComputedStyle style = node.primary_styles();
  // Text after a child with another white-space mode gets its parent's mode back.
  b.tree.set_white_space_mode(style ? white_space_of(*style) : mode);
  if (const std::string* text = node.data.text()) {
    b.sources.push_back({b.tree.text_length(), id});
    b.tree.push_text(transformed(*text, transform));
    return;
  }
  const node::ElementData* element = node.element_data();
  if (element == nullptr) return;
  if (element->name.local == atoms::input && element->attr(atoms::type) == "hidden") return;
  const pelvar::WhiteSpaceCollapse own_mode = style ? white_space_of(*style) : mode;
  const Transform own_transform = style ? transform_of(*style) : transform;
  if (style) {
    const cressa::Display display = style->display();
    if (display.is_none()) return;
    if (display.is_contents()) {
      build_children(b, parent, node, mode, transform, false);
      return;
    }
  }
  if (!is_inline_flow(node)) {
    push_inline_box(b, node);
    return;
  }
  const kestrin_common::Atom& name = element->name.local;
  if (name == br) {
    b.tree.push_style_span(style ? cressa_to_pelvar::style(id, *style) : cressa_to_pelvar::default_style(id));
    // The break has an empty fragment where it stands, at the end of its line's text; it takes no
    // room (a br has no box whose margins, borders or padding count).
    text::TextLayout::InlineElement entry;
    entry.node = id;
    entry.start = entry.end = b.tree.text_length();
    entry.boxes_start = entry.boxes_end = b.boxes;
    entry.start_edge = b.edges++;
    entry.end_edge = b.edges++;
    b.elements.push_back(entry);
    b.tree.set_white_space_mode(pelvar::WhiteSpaceCollapse::Preserve);
    b.tree.push_text("\n");
    b.tree.pop_style_span();
    b.tree.set_white_space_mode(own_mode);
    return;
  }
  if (name == atoms::img || name == atoms::svg || name == atoms::textarea || name == atoms::input ||
      name == atoms::button) {
    push_inline_box(b, node);
    return;
  }
  // An inline span: its own style, white-space mode and transform for everything inside it. Its
  // line height is its own (CSS 2, 10.8.1: each inline box's height comes from its line-height).
  const float outer_shift = b.baseline_shift;
  pelvar::TextStyle span_style = style ? cressa_to_pelvar::style(id, *style) : cressa_to_pelvar::default_style(id);
  if (style) {
    b.baseline_shift += inline_baseline_shift(*style, node.parent ? b.nodes.at(*node.parent).primary_styles()
                                                                   : cressa::ComputedStyle());
  }
  span_style.baseline_shift = b.baseline_shift;
  b.tree.push_style_span(span_style);
  const std::size_t recorded = b.elements.size();
  text::TextLayout::InlineElement entry;
  entry.node = id;
  entry.start = b.tree.text_length();
  entry.boxes_start = b.boxes;
  entry.start_edge = b.edges++;
  if (style) {
    const tavrin::Style edges = cressa_tavrin::convert::to_tavrin_style(*style);
    entry.margin = edges.margin;
    entry.border = edges.border;
    entry.padding = edges.padding;
  }
  b.elements.push_back(entry);
  build_children(b, id, node, own_mode, own_transform, true);
  b.elements[recorded].end = b.tree.text_length();
  b.elements[recorded].boxes_end = b.boxes;
  b.elements[recorded].end_edge = b.edges++;
  b.tree.pop_style_span();
  b.baseline_shift = outer_shift;
}

}  // namespace

void build_inline_layout_into(node::NodeStore& nodes, text::LayoutContext& layout_ctx, text::FontContext& fonts,
                              text::TextLayout& layout, NodeId root, float scale) {
  const Node& root_node = nodes.at(root);
  cressa::ComputedStyle style = root_node.primary_styles();
  if (!style && root_node.parent) style = nodes.at(*root_node.parent).primary_styles();
  const pelvar::TextStyle root_style =
      style ? cressa_to_pelvar::style(root, *style) : cressa_to_pelvar::default_style(root);
  pelvar::TreeBuilder& tree = layout_ctx.tree_builder(fonts, scale, root_style);
  fonts.source_cache.prune(128);
  const pelvar::WhiteSpaceCollapse mode = style ? white_space_of(*style) : pelvar::WhiteSpaceCollapse::Collapse;
  const Transform transform = style ? transform_of(*style) : Transform::None;
  tree.set_white_space_mode(mode);
  if (const node::ElementData* element = root_node.element_data();
      element && element->list_item_data && !element->list_item_data->outside_layout) {
    // A symbol marker and its space are drawn from the bullet font, whose advances give markers the
    // width browsers give them; text markers are in the item's own font. The bullet font only
    // shapes the symbol: the marker's line is the item's own, so its metrics take no line height.
    const node::Marker& marker = element->list_item_data->marker;
    const bool symbol = std::holds_alternative<char32_t>(marker.value);
    if (symbol) {
      pelvar::TextStyle bullet = root_style;
      bullet.font_stack = list::bullet_font_stack();
      bullet.line_height = pelvar::LineHeight::absolute(0.0f);
      tree.push_style_span(bullet);
    }
    tree.push_text(list::inside_marker_text(marker));
    if (symbol) tree.pop_style_span();
  }
  layout.sources.clear();
  layout.inline_elements.clear();
  Builder b{nodes, tree, scale, layout.sources, layout.inline_elements};
  build_children(b, root, root_node, mode, transform, true);
  layout.text = tree.build_into(layout.layout);
  layout.min_content_width.reset();
  layout.max_content_width.reset();
  layout.ellipsis.reset();
  if (style && style->keyword(PropertyId::TextOverflow) == Keyword::Ellipsis) {
    pelvar::TreeBuilder& mark = layout_ctx.tree_builder(fonts, scale, root_style);
    mark.push_text("\u2026");
    (void)mark.build_into(layout.ellipsis.emplace());
    layout.ellipsis->break_all_lines(std::nullopt);
  }
}

}  // namespace brastel_dom::layout::construct
