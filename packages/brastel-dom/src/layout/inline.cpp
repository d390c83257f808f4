#include "brastel_dom/layout/inline.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/dispatch.h"
#include "brastel_dom/util/atoms.h"
#include "cressa_tavrin/convert.h"
#include "cressa/values/text.h"
#include "kestrin_common/fatal.h"
#include "tavrin/resolve.h"

namespace brastel_dom::layout {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;
using tavrin::AvailableSpace;
using tavrin::LayoutInput;
using tavrin::LayoutOutput;
using tavrin::OptFloat;
using tavrin::OptSize;

// What the prologue settles before the lines are looked at.
struct RootSizes {
  tavrin::Rect<float> padding_border;  // each side
  tavrin::Size<float> pb;              // the sums per axis, scrollbar gutters included
  tavrin::BoxSizes styled;             // border-box sizes from the style (none under content sizing)
  OptSize known;
};

// Half the height a content box has left over its lines; none when they overflow it.
float centring_offset(float content_height, float lines_height) {
  const float free_height = content_height - lines_height;
  return free_height > 0.0f ? free_height / 2.0f : 0.0f;
}

bool scrolls(tavrin::Overflow overflow) {
  return overflow == tavrin::Overflow::Hidden || overflow == tavrin::Overflow::Scroll;
}

pelvar::Alignment alignment_of(const cressa::ComputedStyle& style) {
  if (!style) return pelvar::Alignment::Start;
  switch (style->keyword(PropertyId::TextAlign)) {
    case Keyword::End: return pelvar::Alignment::End;
    case Keyword::Left:
    case Keyword::MozLeft: return pelvar::Alignment::Left;
    case Keyword::Right:
    case Keyword::MozRight: return pelvar::Alignment::Right;
    case Keyword::Center:
    case Keyword::MozCenter: return pelvar::Alignment::Center;
    case Keyword::Justify: return pelvar::Alignment::Justify;
    default: return pelvar::Alignment::Start;
  }
}

struct TextIndent {
  float value = 0.0f;  // device pixels
  bool hanging = false;
  bool each_line = false;
};

// text-indent against the root's content width (0 without one); calc() through the style engine.
TextIndent text_indent(const cressa::ComputedStyle& style, OptFloat content_width, float scale) {
  if (!style) return {};
  const auto* indent = std::get_if<::cressa::Ptr<::cressa::TextIndent>>(&style->get(PropertyId::TextIndent));
  if (indent == nullptr || !*indent) return {};
  float value = (*indent)->length.resolve(content_width.value_or(0.0f));
  if (!std::isfinite(value)) value = 0.0f;
  return {value * scale, (*indent)->hanging, (*indent)->each_line};
}

// An inline box's layout input: the root's content box as its containing block.
LayoutInput box_input(const LayoutInput& root, OptFloat inner_width, OptFloat inner_height) {
  LayoutInput input;
  input.run_mode = tavrin::RunMode::PerformLayout;
  input.sizing_mode = tavrin::SizingMode::InherentSize;
  input.axis = tavrin::RequestedAxis::Both;
  input.parent_size = {inner_width, inner_height};
  input.available_space = {inner_width ? AvailableSpace::definite(*inner_width) : root.available_space.width,
                           inner_height ? AvailableSpace::definite(*inner_height) : AvailableSpace::max_content()};
  if (!inner_width && root.available_space.width.is_definite()) input.available_space.width = AvailableSpace::max_content();
  return input;
}

// A content width rounded up to the 1/64 device pixel that layout units have in browsers, so that
// the text measured fits when the lines are broken at it.
float round_up_width(float width) { return std::ceil(width * 64.0f) / 64.0f; }

// The device-pixel width lines are laid out in, padding and border included.
float line_width(pelvar::Layout& layout, const RootSizes& sizes, const AvailableSpace& available, OptFloat inner_width,
                 float scale) {
  if (sizes.known.width) return *sizes.known.width * scale;
  const pelvar::ContentWidths widths = layout.calculate_content_widths();
  float content = 0.0f;
  if (available.is_max_content()) {
    content = round_up_width(widths.max);
  } else if (available.is_min_content()) {
    content = round_up_width(std::max(widths.min, 0.0f));
  } else {
    content = round_up_width(std::max(widths.min, std::min(inner_width.value_or(0.0f) * scale, widths.max)));
  }
  float width = sizes.styled.size.width ? *sizes.styled.size.width * scale : sizes.pb.width * scale + content;
  width = std::max(width, content);
  if (sizes.styled.max_size.width) width = std::min(width, *sizes.styled.max_size.width * scale);
  if (sizes.styled.min_size.width) width = std::max(width, *sizes.styled.min_size.width * scale);
  return width;
}

struct InlineEdgeSizes {
  tavrin::Rect<float> margin, border, padding;
};

struct CalcValues final : tavrin::CalcResolver {
  [[nodiscard]] float resolve_calc_value(tavrin::CalcRef calc, float basis) const override {
    return cressa_tavrin::convert::resolve_calc_value(calc, basis);
  }
};

// An inline element's margin, border and padding, percentages of the root's content width.
InlineEdgeSizes inline_edge_sizes(const text::TextLayout::InlineElement& element, OptFloat inner_width) {
  const CalcValues calc;
  return {tavrin::resolve_or_zero(element.margin, inner_width, calc),
          tavrin::resolve_or_zero(element.border, inner_width, calc),
          tavrin::resolve_or_zero(element.padding, inner_width, calc)};
}

// Hands the text layout the room each inline element's horizontal margin, border and padding take
// at its start and end (CSS 2, 10.3.1 and 8.6: the first and last of its line boxes). Every element
// has both edges, empty ones too, so that its fragments can be found from where the lines put them.
void set_inline_edges(text::TextLayout& text, OptFloat inner_width, float scale) {
  std::vector<pelvar::InlineEdge> edges(2 * text.inline_elements.size());
  for (const text::TextLayout::InlineElement& element : text.inline_elements) {
    const InlineEdgeSizes e = inline_edge_sizes(element, inner_width);
    const float start = e.margin.left + e.border.left + e.padding.left;
    const float end = e.margin.right + e.border.right + e.padding.right;
    if (element.start_edge < edges.size()) {
      edges[element.start_edge] = {element.start, element.boxes_start, start * scale, true};
    }
    if (element.end_edge < edges.size()) edges[element.end_edge] = {element.end, element.boxes_end, end * scale, false};
  }
  text.layout.set_inline_edges(std::move(edges));
}

// Whether some inline element's horizontal margins, borders or padding take room: a line that holds
// them is a line box even without text (CSS 2, 9.4.2).
bool takes_inline_room(const text::TextLayout& text, OptFloat basis) {
  for (const text::TextLayout::InlineElement& element : text.inline_elements) {
    const InlineEdgeSizes e = inline_edge_sizes(element, basis);
    if (e.margin.left + e.border.left + e.padding.left != 0.0f ||
        e.margin.right + e.border.right + e.padding.right != 0.0f) {
      return true;
    }
  }
  return false;
}

// CSS 2 §9.4.2: a line with no text, no in-flow inline box and no inline element whose horizontal
// margins, borders or padding take room is no line box, and takes no height. An outside list marker
// stands in its item's first line, which it makes.
bool has_line_boxes(const node::ElementData& root, const text::TextLayout& text, OptFloat basis) {
  if (root.list_item_data && root.list_item_data->outside_layout) return true;
  if (!text.text.empty()) return true;
  for (const pelvar::InlineBox& box : text.layout.inline_boxes()) {
    if (box.kind == pelvar::InlineBoxKind::InFlow) return true;
  }
  return takes_inline_room(text, basis);
}

// The height the line boxes take: the empty line that a text ending in a forced break keeps for
// its caret holds nothing and is no line box.
float line_boxes_height(const pelvar::Layout& layout) {
  const std::span<const pelvar::Line> lines = layout.lines();
  if (lines.size() < 2) return layout.height();
  const pelvar::Line& last = lines.back();
  if (!last.items.empty() || lines[lines.size() - 2].break_reason != pelvar::BreakReason::Explicit) {
    return layout.height();
  }
  return layout.height() - (last.metrics.max_coord - last.metrics.min_coord);
}

struct BoxResult {
  NodeId id;
  LayoutOutput output;
  tavrin::Rect<float> margin;
};

// Sizes every inline box through the node cache and hands the sizes (margins included) to the text
// layout; absolutely positioned boxes take no room in the line.
std::vector<BoxResult> measure_inline_boxes(document::BaseDocument& doc, pelvar::Layout& layout,
                                            const LayoutInput& root_input, OptFloat inner_width, OptFloat inner_height,
                                            float scale) {
  std::vector<BoxResult> results;
  DocumentLayoutTree tree(doc);
  for (pelvar::InlineBox& box : layout.inline_boxes_mut()) {
    const NodeId id{static_cast<std::size_t>(box.id)};
    const tavrin::Style& style = doc.node(id).layout_style();
    const tavrin::Rect<float> margin = tavrin::resolve_or_zero(style.margin, inner_width, tree);
    BoxResult result{id, {}, margin};
    if (box.kind == pelvar::InlineBoxKind::OutOfFlow) {
      box.width = box.height = 0.0f;
      box.baseline.reset();
      results.push_back(result);
      continue;
    }
    result.output = compute_child_layout(doc, id, box_input(root_input, inner_width, inner_height));
    // The box's own padding and border, which its baseline is measured below, as the box will be
    // placed with them.
    node::Node& laid_out = doc.node(id);
    laid_out.ensure_layout_data().unrounded_layout.padding = tavrin::resolve_or_zero(style.padding, inner_width, tree);
    laid_out.ensure_layout_data().unrounded_layout.border = tavrin::resolve_or_zero(style.border, inner_width, tree);
    laid_out.ensure_layout_data().unrounded_layout.size = result.output.size;
    box.width = (margin.left + margin.right + result.output.size.width) * scale;
    box.height = (margin.top + margin.bottom + result.output.size.height) * scale;
    const std::optional<float> baseline = inline_block_baseline(doc, id);
    if (baseline) box.baseline = (margin.top + *baseline) * scale;
    else box.baseline.reset();
    results.push_back(result);
  }
  return results;
}

// The lines' own offset (a centring button's) is in their positions already.
void place_inline_boxes(document::BaseDocument& doc, NodeId root, const pelvar::Layout& layout, std::vector<BoxResult>& boxes,
                        const RootSizes& sizes, OptFloat inner_width, OptFloat inner_height,
                        tavrin::Size<float> content, const LayoutInput& root_input, float scale) {
  DocumentLayoutTree tree(doc);
  const auto find = [&](std::uint64_t id) -> BoxResult* {
    for (BoxResult& b : boxes) {
      if (brastel_traits::index_of(b.id) == id) return &b;
    }
    return nullptr;
  };
  std::uint32_t order = 0;
  for (const pelvar::Line& line : layout.lines()) {
    for (const pelvar::LineItem& item : line.items) {
      const auto* placed = std::get_if<pelvar::PositionedInlineBox>(&item);
      if (placed == nullptr) continue;
      BoxResult* result = find(placed->id);
      if (result == nullptr) continue;
      node::Node& node = doc.node(result->id);
      const tavrin::Style& style = node.layout_style();
      tavrin::Layout l = tavrin::Layout::with_order(order++);
      l.padding = tavrin::resolve_or_zero(style.padding, inner_width, tree);
      l.border = tavrin::resolve_or_zero(style.border, inner_width, tree);
      l.margin = result->margin;
      const float line_x = placed->x / scale + result->margin.left + sizes.padding_border.left;
      const float line_y = placed->y / scale + result->margin.top + sizes.padding_border.top;
      if (placed->kind == pelvar::InlineBoxKind::OutOfFlow) {
        const tavrin::Rect<OptFloat> inset = tavrin::resolve(style.inset, inner_width, tree);
        const tavrin::Rect<OptFloat> inset_v = tavrin::resolve(style.inset, inner_height, tree);
        // The root's padding box is the containing block of its positioned boxes.
        const tavrin::Style& root_style = doc.node(root).layout_style();
        const tavrin::Rect<float> root_border = tavrin::resolve_or_zero(root_style.border, root_input.parent_size.width, tree);
        const tavrin::Rect<float> root_padding = tavrin::resolve_or_zero(root_style.padding, root_input.parent_size.width, tree);
        const float padding_box_width = content.width + root_padding.left + root_padding.right;
        const float padding_box_height = content.height + root_padding.top + root_padding.bottom;
        // An auto size between two insets fills the room they leave (CSS 2 §10.3.7, §10.6.4).
        LayoutInput input = box_input(root_input, inner_width, inner_height);
        const OptSize preferred = tavrin::resolve(style.size, OptSize{padding_box_width, padding_box_height}, tree);
        if (!preferred.width && inset.left && inset.right) {
          input.known_dimensions.width = std::max(
              0.0f, padding_box_width - *inset.left - *inset.right - result->margin.left - result->margin.right);
        }
        if (!preferred.height && inset_v.top && inset_v.bottom) {
          input.known_dimensions.height = std::max(
              0.0f, padding_box_height - *inset_v.top - *inset_v.bottom - result->margin.top - result->margin.bottom);
        }
        LayoutOutput output = compute_child_layout(doc, result->id, input);
        l.size = output.size;
        l.content_size = output.content_size;
        l.location.x = inset.left ? root_border.left + result->margin.left + *inset.left
                       : inset.right ? root_border.left + padding_box_width - *inset.right - l.size.width - result->margin.right
                                     : line_x;
        l.location.y = inset_v.top ? root_border.top + result->margin.top + *inset_v.top
                       : inset_v.bottom ? root_border.top + padding_box_height - *inset_v.bottom - l.size.height - result->margin.bottom
                                        : line_y;
      } else {
        l.size = {placed->width / scale - result->margin.left - result->margin.right,
                  placed->height / scale - result->margin.top - result->margin.bottom};
        l.content_size = result->output.content_size;
        l.location = {line_x, line_y};
      }
      node.ensure_layout_data().unrounded_layout = l;
    }
  }
}

LayoutOutput compute_inline_layout_inner(document::BaseDocument& doc, NodeId root, const LayoutInput& input,
                                         const RootSizes& sizes) {
  node::Node& node = doc.node(root);
  node::ElementData* element = node.element_data();
  if (element == nullptr) kestrin_common::fatal("inline root that is not an element");
  std::unique_ptr<text::TextLayout> text_layout = std::move(element->inline_layout_data);
  if (!text_layout) kestrin_common::fatal("inline root without a text layout");
  pelvar::Layout& layout = text_layout->layout;
  const float scale = layout.scale() > 0.0f ? layout.scale() : 1.0f;
  const tavrin::Style& style = node.layout_style();
  const cressa::ComputedStyle computed = node.primary_styles();
  const bool centred = centres_content_vertically(*element);
  DocumentLayoutTree tree(doc);
  const tavrin::Rect<float> margin = tavrin::resolve_or_zero(style.margin, input.parent_size.width, tree);

  const auto put_back = [&] { doc.node(root).element_data()->inline_layout_data = std::move(text_layout); };

  // A root without line boxes that its margins can collapse through.
  const bool candidate = style.display == tavrin::Display::Block && !scrolls(style.overflow.x) &&
                         !scrolls(style.overflow.y) && sizes.padding_border.top <= 0.0f &&
                         sizes.padding_border.bottom <= 0.0f && style.position != tavrin::Position::Absolute;

  // The content box's width and height when they are known or bounded by definite space.
  const auto inner = [&](OptFloat known, const AvailableSpace& available, float margins, OptFloat min, OptFloat max,
                         float pb) -> OptFloat {
    if (known) return std::max(*known - pb, 0.0f);
    if (!available.is_definite()) return std::nullopt;
    return std::max(tavrin::maybe_clamp(available.value_or(0.0f) - margins, min, max) - pb, 0.0f);
  };
  const OptFloat inner_width = inner(sizes.known.width, input.available_space.width, margin.left + margin.right,
                                     sizes.styled.min_size.width, sizes.styled.max_size.width, sizes.pb.width);
  const OptFloat inner_height = inner(sizes.known.height, input.available_space.height, margin.top + margin.bottom,
                                      sizes.styled.min_size.height, sizes.styled.max_size.height, sizes.pb.height);

  set_inline_edges(*text_layout, inner_width, scale);
  std::vector<BoxResult> boxes = measure_inline_boxes(doc, layout, input, inner_width, inner_height, scale);
  const TextIndent indent = text_indent(computed, sizes.known.width ? inner_width : std::nullopt, scale);
  layout.set_text_indent(indent.value, indent.hanging, indent.each_line);

  const float width = line_width(layout, sizes, input.available_space.width, inner_width, scale);
  const float break_width = width - sizes.pb.width * scale;
  text::TextLayout::LineInputs inputs{break_width,
                                      alignment_of(computed),
                                      indent.value,
                                      indent.hanging,
                                      indent.each_line,
                                      text_layout->ellipsis && computed &&
                                          computed->keyword(PropertyId::OverflowX) != Keyword::Visible,
                                      {}};
  inputs.boxes.assign(layout.inline_boxes().begin(), layout.inline_boxes().end());
  // A layout installed anew has no lines yet; one kept from the last frame has them for its inputs.
  if (layout.lines().empty() || text_layout->lines_broken_for != inputs) {
    layout.break_all_lines(break_width);
    layout.align(break_width, inputs.alignment);
    if (inputs.ellipsis) layout.ellipsize(break_width, *text_layout->ellipsis);
    text_layout->lines_broken_for = std::move(inputs);
  }

  // Without line boxes the lines stay broken (empty inline elements find their places in them) but
  // take no height.
  const bool line_boxes = has_line_boxes(*doc.node(root).element_data(), *text_layout, inner_width);
  const float lines_height = line_boxes ? line_boxes_height(layout) / scale : 0.0f;
  const tavrin::Size<float> content{sizes.known.width ? *sizes.known.width - sizes.pb.width : break_width / scale,
                                    sizes.known.height ? *sizes.known.height - sizes.pb.height : lines_height};
  float out_width = sizes.styled.size.width.value_or(sizes.pb.width + content.width);
  float out_height = sizes.styled.size.height.value_or(sizes.pb.height + content.height);
  if (sizes.known.width) out_width = *sizes.known.width;
  if (sizes.known.height) out_height = *sizes.known.height;
  out_width = tavrin::maybe_clamp(out_width, sizes.styled.min_size.width, sizes.styled.max_size.width);
  out_height = tavrin::maybe_clamp(out_height, sizes.styled.min_size.height, sizes.styled.max_size.height);
  if (style.aspect_ratio && *style.aspect_ratio > 0.0f) out_height = std::max(out_height, out_width / *style.aspect_ratio);
  out_width = std::max(out_width, sizes.pb.width);
  out_height = std::max(out_height, sizes.pb.height);

  // A button taller than its lines centres them; lines that overflow it start at its top. The lines
  // themselves move (so painting, hit testing and selection find them there); the used padding
  // stays the style's.
  const float offset = centred ? centring_offset(out_height - sizes.pb.height, lines_height) : 0.0f;
  if (input.run_mode == tavrin::RunMode::PerformLayout) {
    layout.set_lines_offset(offset * scale);
    place_inline_boxes(doc, root, layout, boxes, sizes, inner_width, inner_height, content, input, scale);
  }
  const float first_baseline =
      layout.lines().empty()
          ? 0.0f
          : (layout.lines().front().metrics.baseline - layout.lines_offset()) / scale + sizes.padding_border.top + offset;
  put_back();

  LayoutOutput out;
  out.size = {out_width, out_height};
  const tavrin::Rect<float> padding = tavrin::resolve_or_zero(style.padding, input.parent_size.width, tree);
  out.content_size = {padding.left + padding.right + content.width, padding.top + padding.bottom + content.height};
  if (line_boxes && !layout.lines().empty()) out.first_baselines.y = first_baseline;
  // The root's own margins are what its parent block collapses with (its lines keep its children's
  // margins inside).
  out.top_margin = tavrin::CollapsibleMarginSet::from_margin(margin.top);
  out.bottom_margin = tavrin::CollapsibleMarginSet::from_margin(margin.bottom);
  out.margins_can_collapse_through = candidate && out.size.height == 0.0f && content.height == 0.0f;
  return out;
}

}  // namespace

LayoutOutput compute_inline_layout(document::BaseDocument& doc, NodeId root, const LayoutInput& input) {
  const node::Node& node = doc.node(root);
  const tavrin::Style& style = node.layout_style();
  DocumentLayoutTree tree(doc);
  RootSizes sizes;
  sizes.padding_border = tavrin::padding_border(style, input.parent_size.width, tree);
  const tavrin::Size<float> gutter = tavrin::scrollbar_gutter(style);
  sizes.pb = {sizes.padding_border.left + sizes.padding_border.right + gutter.width,
              sizes.padding_border.top + sizes.padding_border.bottom + gutter.height};
  if (input.sizing_mode == tavrin::SizingMode::InherentSize) {
    sizes.styled = tavrin::resolve_box_sizes(style, input.parent_size, sizes.pb, tree);
  }
  const auto known_axis = [](OptFloat known, OptFloat size, OptFloat min, OptFloat max, float pb) -> OptFloat {
    if (!known) {
      if (min && max && *max <= *min) known = min;
      else known = tavrin::maybe_clamp(size, min, max);
    }
    return tavrin::maybe_max(known, pb);
  };
  sizes.known = {known_axis(input.known_dimensions.width, sizes.styled.size.width, sizes.styled.min_size.width,
                            sizes.styled.max_size.width, sizes.pb.width),
                 known_axis(input.known_dimensions.height, sizes.styled.size.height, sizes.styled.min_size.height,
                            sizes.styled.max_size.height, sizes.pb.height)};
  if (input.run_mode == tavrin::RunMode::ComputeSize && sizes.known.width && sizes.known.height) {
    return LayoutOutput::from_outer_size({*sizes.known.width, *sizes.known.height});
  }
  return compute_inline_layout_inner(doc, root, input, sizes);
}

namespace {

// The baselines of form controls that browsers give them: a single-line text input sits on the
// baseline of its text, which is centred in its content box; a checkbox or radio button on its
// bottom border edge, its bottom margin hanging below the line's baseline.
std::optional<float> form_control_baseline(const node::Node& node) {
  const node::ElementData* element = node.element_data();
  if (element == nullptr) return std::nullopt;
  if (element->special_as<node::special::CheckboxInput>() != nullptr) return node.unrounded_layout().size.height;
  const auto* input = element->special_as<node::special::TextInput>();
  if (input == nullptr || input->data->is_multiline) return std::nullopt;
  const pelvar::Layout& lines = text::current_layout(input->data->editor);
  if (lines.lines().empty()) return std::nullopt;
  const float scale = lines.scale() > 0.0f ? lines.scale() : 1.0f;
  const tavrin::Layout& box = node.unrounded_layout();
  const float content_height =
      box.size.height - box.border.top - box.border.bottom - box.padding.top - box.padding.bottom;
  return box.border.top + box.padding.top + centring_offset(content_height, lines.height() / scale) +
         lines.lines().front().metrics.baseline / scale;
}

}  // namespace

bool centres_content_vertically(const node::ElementData& element) {
  if (element.name.local == atoms::button) return true;
  if (element.name.local != atoms::input) return false;
  const std::optional<std::string_view> type = element.attr(atoms::type);
  return type == "button" || type == "submit" || type == "reset";
}

std::optional<float> inline_block_baseline(const document::BaseDocument& doc, NodeId id) {
  const node::Node& node = doc.node(id);
  const tavrin::Style& style = node.layout_style();
  if (const std::optional<float> baseline = form_control_baseline(node)) return baseline;
  // A button keeps the baseline of its content even when it clips it.
  const node::ElementData* element = node.element_data();
  const bool button = element != nullptr && centres_content_vertically(*element);
  if (!button && (style.overflow.x != tavrin::Overflow::Visible || style.overflow.y != tavrin::Overflow::Visible)) {
    return std::nullopt;
  }
  const tavrin::Layout& own = node.unrounded_layout();
  if (node.flags.contains(node::NodeFlags::IS_INLINE_ROOT)) {
    if (element == nullptr || !element->inline_layout_data) return std::nullopt;
    const text::TextLayout& text = *element->inline_layout_data;
    const float content_width =
        own.size.width - own.padding.left - own.padding.right - own.border.left - own.border.right;
    if (!has_line_boxes(*element, text, content_width) || text.layout.lines().empty()) return std::nullopt;
    const float scale = text.layout.scale() > 0.0f ? text.layout.scale() : 1.0f;
    // A centring button's lines carry their offset.
    return own.border.top + own.padding.top + text.layout.lines().back().metrics.baseline / scale;
  }
  if (node.flags.contains(node::NodeFlags::IS_TABLE_ROOT)) return std::nullopt;
  const auto children = node.layout_children.borrow();
  if (!children->has_value()) return std::nullopt;
  const auto in_flow = [&](NodeId child) {
    const tavrin::Style& s = doc.node(child).layout_style();
    return s.display != tavrin::Display::None && s.position != tavrin::Position::Absolute;
  };
  if (style.display == tavrin::Display::Flex || style.display == tavrin::Display::Grid) {
    // Flex and grid containers take their first item's baseline, which an item without one
    // synthesises from its bottom edge (CSS Box Alignment 3, 9.1).
    for (const NodeId child : **children) {
      if (!in_flow(child)) continue;
      const tavrin::Layout& item = doc.node(child).unrounded_layout();
      return item.location.y + inline_block_baseline(doc, child).value_or(item.size.height);
    }
    return std::nullopt;
  }
  for (auto it = (*children)->rbegin(); it != (*children)->rend(); ++it) {
    if (!in_flow(*it)) continue;
    const node::Node& child = doc.node(*it);
    if (const std::optional<float> baseline = inline_block_baseline(doc, *it)) {
      return child.unrounded_layout().location.y + *baseline;
    }
  }
  return std::nullopt;
}

std::vector<InlineFragment> inline_fragments(const document::BaseDocument& doc, NodeId root, NodeId element) {
  std::vector<InlineFragment> out;
  const node::ElementData* data = doc.node(root).element_data();
  if (data == nullptr || !data->inline_layout_data) return out;
  const text::TextLayout& text = *data->inline_layout_data;
  const auto recorded = std::find_if(text.inline_elements.begin(), text.inline_elements.end(),
                                     [&](const auto& e) { return e.node == element; });
  if (recorded == text.inline_elements.end()) return out;
  const pelvar::Layout& layout = text.layout;
  const float scale = layout.scale() > 0.0f ? layout.scale() : 1.0f;
  const tavrin::Layout& r = doc.node(root).final_layout();
  const float content_width = r.size.width - r.padding.left - r.padding.right - r.border.left - r.border.right;
  const InlineEdgeSizes e = inline_edge_sizes(*recorded, content_width);
  const std::span<const pelvar::InlineEdge> edges = layout.inline_edges();
  if (recorded->start_edge >= edges.size() || recorded->end_edge >= edges.size()) return out;
  const float start_room = edges[recorded->start_edge].advance;
  const float end_room = edges[recorded->end_edge].advance;
  const std::optional<pelvar::ContentArea> area = layout.content_area(text::TextBrush{element}.to_brush());
  // In a root without line boxes an element stands where the line would put it, with no height.
  const bool line_boxes = has_line_boxes(*data, text, content_width);

  bool open = false;
  for (const pelvar::Line& line : layout.lines()) {
    const pelvar::PlacedEdge* start = nullptr;
    const pelvar::PlacedEdge* end = nullptr;
    for (const pelvar::PlacedEdge& placed : line.edges) {
      if (placed.edge == recorded->start_edge) start = &placed;
      if (placed.edge == recorded->end_edge) end = &placed;
    }
    if (!open && start == nullptr) continue;
    // White space hanging at the end of a line is no part of any fragment.
    float x0 = 0.0f;
    float x1 = line.metrics.advance;
    if (line.rtl_paragraph) {
      if (end != nullptr) x0 = end->x + e.margin.right * scale;
      if (start != nullptr) x1 = start->x + start_room - e.margin.left * scale;
    } else {
      if (start != nullptr) x0 = start->x + e.margin.left * scale;
      if (end != nullptr) x1 = end->x + end_room - e.margin.right * scale;
    }
    // An element that starts in the white space hanging at the end of a line stands where the
    // line's content ends, as that white space is not part of the line.
    if (!line.rtl_paragraph && start != nullptr && x0 > line.metrics.advance) {
      const float back = std::min(x0 - line.metrics.advance, line.metrics.trailing_whitespace);
      x0 -= back;
      x1 -= back;
    }
    open = end == nullptr;
    const float baseline = line.metrics.baseline - (area ? area->baseline_shift : 0.0f);
    const float top = area ? baseline - area->ascent : line.metrics.min_coord;
    const float bottom = area ? baseline + area->descent : line.metrics.max_coord;
    const float above = e.padding.top + e.border.top;
    const float below = e.padding.bottom + e.border.bottom;
    if (line_boxes) {
      out.push_back({(line.metrics.offset + x0) / scale, top / scale - above, std::max(x1 - x0, 0.0f) / scale,
                     (bottom - top) / scale + above + below, start != nullptr, end != nullptr});
    } else {
      out.push_back({(line.metrics.offset + x0) / scale, 0.0f, std::max(x1 - x0, 0.0f) / scale, 0.0f,
                     start != nullptr, end != nullptr});
    }
    if (!open) break;
  }
  return out;
}

}  // namespace brastel_dom::layout
