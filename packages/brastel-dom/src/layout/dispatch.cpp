#include "brastel_dom/layout/dispatch.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/inline.h"
#include "brastel_dom/layout/relayout.h"
#include "brastel_dom/layout/replaced.h"
#include "brastel_dom/layout/table.h"
#include "brastel_dom/net/svg_parse.h"
#include "cressa_tavrin/convert.h"
#include "kestrin_common/fatal.h"
#include "kestrin_common/profiler.h"
#include "tavrin/block_layout.h"
#include "tavrin/compute.h"
#include "tavrin/flex_layout.h"
#include "tavrin/grid_layout.h"
#include "tavrin/leaf_layout.h"
#include "tavrin/resolve.h"

namespace brastel_dom::layout {

namespace {

using kestrin_common::Atom;
using tavrin::AvailableSpace;
using tavrin::LayoutInput;
using tavrin::LayoutOutput;
using tavrin::OptFloat;
using tavrin::OptSize;

struct Names {
  Atom textarea{"textarea"}, input{"input"}, img{"img"}, canvas{"canvas"}, svg{"svg"};
  Atom type{"type"}, rows{"rows"}, cols{"cols"}, width{"width"}, height{"height"}, view_box{"viewBox"}, size{"size"};
};
const Names& names() {
  static const Names n;
  return n;
}

// An attribute parsed as a 32-bit float; absent when missing, when it does not parse whole, and
// when it is "nan" or "inf", which no size can be.
OptFloat parse_float(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  float v = 0.0f;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (error != std::errc{} || end != text->data() + text->size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

struct TextMetrics {
  OptFloat font_size;
  OptFloat line_height;
  bool normal_line_height = false;
};

TextMetrics text_metrics(const cressa::ComputedStyle& style) {
  if (!style) return {};
  const float font_size = style->font_size();
  const ::cressa::Value& lh = style->get(::cressa::PropertyId::LineHeight);
  float line_height = 1.2f * font_size;  // normal
  bool normal = true;
  if (const float* number = std::get_if<float>(&lh)) {
    line_height = *number * font_size;
    normal = false;
  }
  if (const auto* length = std::get_if<::cressa::LengthPercentage>(&lh)) {
    line_height = length->length;
    normal = false;
  }
  return {font_size, line_height, normal};
}

// A text field's line: with a normal line height, the height its editor's first font gives the
// line (ascent, descent and line gap), as browsers size the inner editor.
float single_line_height(const node::ElementData& element, const TextMetrics& metrics) {
  const float fallback = metrics.line_height.value_or(16.0f);
  if (!metrics.normal_line_height) return fallback;
  const auto* input = element.special_as<node::special::TextInput>();
  if (input == nullptr) return fallback;
  const pelvar::Layout& lines = text::current_layout(input->data->editor);
  if (lines.lines().empty()) return fallback;
  const float scale = lines.scale() > 0.0f ? lines.scale() : 1.0f;
  return lines.lines().front().metrics.line_height / scale;
}

// The first font of a text field's editor, in CSS px; none before its text is laid out.
std::optional<pelvar::FontMetrics> editor_font(const node::ElementData& element) {
  const auto* input = element.special_as<node::special::TextInput>();
  if (input == nullptr) return std::nullopt;
  const pelvar::Layout& lines = text::current_layout(input->data->editor);
  std::optional<pelvar::FontMetrics> font = lines.first_font_metrics();
  if (!font) return std::nullopt;
  const float scale = lines.scale() > 0.0f ? lines.scale() : 1.0f;
  font->average_char_width /= scale;
  font->max_char_width /= scale;
  return font;
}

// The character width text fields are sized by, as browsers size them: the font's average
// character width, taken as a whole pixel where rounding makes it wider.
float field_char_width(const std::optional<pelvar::FontMetrics>& font, float font_size) {
  const float average = font && font->average_char_width > 0.0f ? font->average_char_width : font_size / 2.0f;
  return std::max(average, std::round(average));
}

// A positive integer attribute (HTML's rules for non-negative integers, leading white space and
// a "+" allowed, trailing text ignored); none when it is missing, invalid or 0.
std::optional<float> positive_integer(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\f' ||
                        t.front() == '\r')) {
    t.remove_prefix(1);
  }
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (error == std::errc::result_out_of_range) return 65536.0f;
  if (error != std::errc{} || value == 0) return std::nullopt;
  return std::min(float(value), 65536.0f);
}

// A single-line field's natural content width: `size` characters (20 by default) and room for the
// font's widest glyph in place of one of them, in whole pixels.
float text_field_width(const node::ElementData& element, float font_size) {
  const std::optional<pelvar::FontMetrics> font = editor_font(element);
  const float c = field_char_width(font, font_size);
  const float size = positive_integer(element.attr(names().size)).value_or(20.0f);
  const float widest = std::round(font ? font->max_char_width : font_size);
  return std::ceil(size * c + widest - c);
}

// Browsers keep room for a text area's vertical scrollbar, 15 px, beside its columns.
constexpr float kTextAreaScrollbarRoom = 15.0f;

// A leaf whose content width follows the available width up to `natural`, as single-line inputs do.
float input_width(const AvailableSpace& available, float natural) {
  if (available.is_max_content()) return natural;
  if (available.is_min_content()) return 0.0f;
  return std::min(available.value_or(natural), natural);
}

tavrin::Size<float> intrinsic_size(const node::ElementData& element) {
  if (const auto* image = element.special_as<node::special::Image>()) {
    if (const node::RasterImageData* raster = image->image.raster()) {
      return {static_cast<float>(raster->width), static_cast<float>(raster->height)};
    }
    if (const auto svg = image->image.svg()) return {svg->tree.size().width, svg->tree.size().height};
  }
  // Canvases and images without data have no intrinsic size.
  return {0.0f, 0.0f};
}

LayoutOutput layout_form_control_or_replaced(document::BaseDocument& doc, node::Node& n, const LayoutInput& input,
                                             bool& handled) {
  handled = true;
  DocumentLayoutTree tree(doc);
  node::ElementData& element = *n.element_data();
  const Atom& name = element.name.local;
  const tavrin::Style& style = n.layout_style();
  if (name == names().textarea) {
    // `cols` average characters (20 by default) beside the scrollbar's room, `rows` lines (2 by
    // default) of the editor's line height.
    const TextMetrics metrics = text_metrics(n.primary_styles());
    const float rows = positive_integer(element.attr(names().rows)).value_or(2.0f);
    const float cols = positive_integer(element.attr(names().cols)).value_or(20.0f);
    const float c = field_char_width(editor_font(element), metrics.font_size.value_or(16.0f));
    const float width = std::ceil(cols * c + kTextAreaScrollbarRoom);
    const float height = single_line_height(element, metrics) * rows;
    return tavrin::compute_leaf_layout(input, style, tree, [&](const OptSize&, const tavrin::Size<AvailableSpace>&) {
      return tavrin::Size<float>{width, height};
    });
  }
  if (name == names().input) {
    const std::optional<std::string_view> type = element.attr(names().type);
    const std::string_view t = type.value_or("");
    const TextMetrics metrics = text_metrics(n.primary_styles());
    if (!type || t == "text" || t == "tel" || t == "url" || t == "email" || t == "search" || t == "password") {
      const float height = single_line_height(element, metrics);
      const float natural = text_field_width(element, metrics.font_size.value_or(16.0f));
      return tavrin::compute_leaf_layout(input, style, tree,
                                         [&](const OptSize&, const tavrin::Size<AvailableSpace>& available) {
                                           return tavrin::Size<float>{input_width(available.width, natural), height};
                                         });
    }
    if (t == "range") {
      const float height = metrics.line_height ? std::max(*metrics.line_height, 20.0f) : 20.0f;
      return tavrin::compute_leaf_layout(input, style, tree,
                                         [&](const OptSize&, const tavrin::Size<AvailableSpace>& available) {
                                           return tavrin::Size<float>{input_width(available.width, 160.0f), height};
                                         });
    }
    if (t == "checkbox") {
      // A square: the smaller of the styled width and height. The square replaces the style size.
      const float side = std::min(tavrin::resolve(style.size.width, input.parent_size.width, tree).value_or(0.0f),
                                  tavrin::resolve(style.size.height, input.parent_size.height, tree).value_or(0.0f));
      tavrin::Style square = style;
      square.size = {};
      return tavrin::compute_leaf_layout(input, square, tree, [&](const OptSize&, const tavrin::Size<AvailableSpace>&) {
        return tavrin::Size<float>{side, side};
      });
    }
    if (t == "hidden") {
      n.ensure_layout_data().layout_style.display = tavrin::Display::None;
      return {};
    }
    handled = false;
    return {};
  }
  if (name == names().img || name == names().canvas || name == names().svg) {
    replaced::ReplacedContext context;
    context.attr_size = {parse_float(element.attr(names().width)), parse_float(element.attr(names().height))};
    context.inherent_size = intrinsic_size(element);
    // An svg without a viewBox has no ratio: its width and height attributes are style sizes
    // (presentational hints), and an axis they leave unset takes the default object size.
    if (name == names().svg && !element.attr(names().view_box)) {
      context.default_size = tavrin::Size<float>{300.0f, 150.0f};
    }
    const tavrin::Size<float> size = replaced::replaced_measure_function(
        input.known_dimensions, input.parent_size, input.available_space, context, style, false, tree);
    LayoutOutput out;
    out.size = size;
    out.content_size = size;
    return out;
  }
  handled = false;
  return {};
}

// A button holding blocks centres them in its content box as it centres lines (in-flow children
// move down by half the free height; content taller than the box stays at its top).
void centre_block_content(document::BaseDocument& doc, NodeId id, const LayoutInput& input, const LayoutOutput& out) {
  DocumentLayoutTree tree(doc);
  const tavrin::Rect<float> pb = tavrin::padding_border(doc.node(id).layout_style(), input.parent_size.width, tree);
  const std::vector<NodeId> children = doc.node(id).layout_children.get().value_or(std::vector<NodeId>{});
  const auto in_flow = [&](NodeId child) {
    const tavrin::Style& s = doc.node(child).layout_style();
    return s.display != tavrin::Display::None && s.position != tavrin::Position::Absolute;
  };
  std::optional<float> bottom;
  for (const NodeId child : children) {
    if (!in_flow(child)) continue;
    const tavrin::Layout& l = doc.node(child).unrounded_layout();
    bottom = std::max(bottom.value_or(pb.top), l.location.y + l.size.height + l.margin.bottom);
  }
  if (!bottom) return;
  const float free_height = out.size.height - pb.bottom - *bottom;
  if (!(free_height > 0.0f)) return;
  for (const NodeId child : children) {
    if (in_flow(child)) doc.node(child).ensure_layout_data().unrounded_layout.location.y += free_height / 2.0f;
  }
}

// Kept out of line: this function recurses once per level of the box tree, so its frame stays small.
[[gnu::noinline]] LayoutOutput centred_block_layout(document::BaseDocument& doc, NodeId id, const LayoutInput& input) {
  DocumentLayoutTree tree(doc);
  LayoutOutput out = tavrin::compute_block_layout(tree, to_tavrin(id), input);
  if (input.run_mode == tavrin::RunMode::PerformLayout) centre_block_content(doc, id, input, out);
  return out;
}

LayoutOutput layout_table_root(document::BaseDocument& doc, node::Node& n, const LayoutInput& input) {
  node::ElementData* element = n.element_data();
  const auto* root = element ? element->special_as<node::special::TableRoot>() : nullptr;
  if (!root || !root->context) kestrin_common::fatal("Node marked as table root but doesn't have TableContext");
  return compute_table_layout(doc, root->context, input);
}

}  // namespace

std::size_t DocumentLayoutTree::child_count(tavrin::NodeId node) const {
  const auto children = doc_.node(from_tavrin(node)).layout_children.borrow();
  if (!children->has_value()) kestrin_common::fatal("layout children not built");
  return (*children)->size();
}

tavrin::NodeId DocumentLayoutTree::child_id(tavrin::NodeId node, std::size_t index) const {
  const auto children = doc_.node(from_tavrin(node)).layout_children.borrow();
  if (!children->has_value()) kestrin_common::fatal("layout children not built");
  if (index >= (*children)->size()) kestrin_common::fatal("layout child index out of range");
  return to_tavrin((**children)[index]);
}

const tavrin::Style& DocumentLayoutTree::style(tavrin::NodeId node) const {
  return doc_.node(from_tavrin(node)).layout_style();
}

void DocumentLayoutTree::set_unrounded_layout(tavrin::NodeId node, const tavrin::Layout& layout) {
  doc_.node(from_tavrin(node)).ensure_layout_data().unrounded_layout = layout;
}

LayoutOutput DocumentLayoutTree::compute_child_layout(tavrin::NodeId node, const LayoutInput& input) {
  return layout::compute_child_layout(doc_, from_tavrin(node), input);
}

float DocumentLayoutTree::resolve_calc_value(tavrin::CalcRef calc, float basis) const {
  return cressa_tavrin::convert::resolve_calc_value(calc, basis);
}

const tavrin::Layout& DocumentLayoutTree::unrounded_layout(tavrin::NodeId node) const {
  return doc_.node(from_tavrin(node)).unrounded_layout();
}

void DocumentLayoutTree::set_final_layout(tavrin::NodeId node, const tavrin::Layout& layout) {
  doc_.node(from_tavrin(node)).ensure_layout_data().final_layout = layout;
}

void DocumentLayoutTree::set_content_rounding_offset(tavrin::NodeId node, tavrin::Point<float> offset) {
  doc_.node(from_tavrin(node)).ensure_layout_data().content_rounding_offset = offset;
}

LayoutOutput compute_child_layout(document::BaseDocument& doc, NodeId node, const LayoutInput& input) {
  if (auto hit = doc.node(node).ensure_layout_data().layout_cache.lookup(input)) return *hit;
  const LayoutOutput output = compute_child_layout_internal(doc, node, input);
  // A full layout places the boxes below; an inline root breaks its lines and places its inline
  // boxes even when only measured. The full layouts kept above (and an inline root's own) then no
  // longer describe where the boxes are, and are computed again when asked for.
  const bool inline_root = doc.node(node).flags.contains(node::NodeFlags::IS_INLINE_ROOT);
  tavrin::Cache& cache = doc.node(node).ensure_layout_data().layout_cache;
  if (input.run_mode != tavrin::RunMode::ComputeSize || inline_root) {
    if (input.run_mode == tavrin::RunMode::ComputeSize) cache.clear_final_entry();
    relayout::drop_ancestor_layouts(doc, node);
  }
  cache.store(input, output);
  return output;
}

LayoutOutput compute_child_layout_internal(document::BaseDocument& doc, NodeId id, const LayoutInput& input) {
  node::Node& n = doc.node(id);
  const kestrin_common::ProfileScope scope("compute_child_layout");
  DocumentLayoutTree tree(doc);
  switch (n.kind()) {
    case node::NodeKind::Text:
    case node::NodeKind::Comment:
      return {};
    case node::NodeKind::Document:
      return tavrin::compute_block_layout(tree, to_tavrin(id), input);
    default:
      break;
  }
  bool handled = false;
  LayoutOutput leaf = layout_form_control_or_replaced(doc, n, input, handled);
  if (handled) return leaf;
  if (n.flags.contains(node::NodeFlags::IS_TABLE_ROOT)) return layout_table_root(doc, n, input);
  if (n.flags.contains(node::NodeFlags::IS_INLINE_ROOT)) return compute_inline_layout(doc, id, input);
  switch (n.layout_style().display) {
    case tavrin::Display::Block:
      if (n.element_data() != nullptr && centres_content_vertically(*n.element_data())) {
        return centred_block_layout(doc, id, input);
      }
      return tavrin::compute_block_layout(tree, to_tavrin(id), input);
    case tavrin::Display::Flex:
      return tavrin::compute_flexbox_layout(tree, to_tavrin(id), input);
    case tavrin::Display::Grid:
      return tavrin::compute_grid_layout(tree, to_tavrin(id), input);
    case tavrin::Display::None:
      return {};
  }
  return {};
}

void compute_root_layout(document::BaseDocument& doc, NodeId root, float width, float height) {
  DocumentLayoutTree tree(doc);
  tavrin::compute_root_layout(tree, to_tavrin(root),
                              {AvailableSpace::definite(width), AvailableSpace::definite(height)});
}

void round_layout(document::BaseDocument& doc, NodeId root) {
  DocumentLayoutTree tree(doc);
  tavrin::round_layout(tree, to_tavrin(root));
}

}  // namespace brastel_dom::layout
