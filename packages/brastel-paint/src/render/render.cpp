/*
 * Walks the laid-out document from the root and paints it into a scene from back to front. paint
 * draws the viewport background, then the tree, then the pickers and, when switched on, the debug
 * overlay. For an element, render_element decides whether to paint it, element_cx gathers its
 * boxes and transform, and paint_element_body runs the drawing steps and ends with draw_children,
 * which calls render_element again. Positions passed down are CSS pixels, while frames and
 * transforms are in device pixels. layer_manager is shared by the whole walk, so its pushes and
 * pops must balance.
 */
#include "brastel_paint/render/render.h"

#include <algorithm>
#include <cmath>

#include "brastel_dom/cressa_to_gorvel/transform.h"
#include "brastel_dom/util/atoms.h"
#include "brastel_paint/render/steps.h"
#include "brastel_paint/debug_overlay/debug_overlay.h"
#include "cressa/property.h"
#include "kestrin_common/fatal.h"

namespace brastel_paint::render {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;
using brastel_dom::node::NodeKind;
namespace special = brastel_dom::node::special;

const Node& node_or_stop(const BaseDocument& document, NodeId id) {
  const Node* node = document.get_node(id);
  // A missing id means the tree and the node store disagree, so painting stops instead of skipping
  // the node. The next line relies on fatal not returning.
  if (node == nullptr) kestrin_common::fatal("invalid key");
  return *node;
}

bool is_hidden_input(const Node& node) {
  static const kestrin_common::Atom type("type");
  const ElementData* element = node.element_named(brastel_dom::atoms::input);
  return element != nullptr && element->attr(type) == "hidden";
}

bool overflow_clips(const ::cressa::ComputedStyle& style) {
  return style.keyword(PropertyId::OverflowX) != Keyword::Visible ||
         style.keyword(PropertyId::OverflowY) != Keyword::Visible;
}

// The node's computed style, borrowed (no count taken), or null.
const ::cressa::ComputedStyle* borrowed_style(const Node& node) {
  // The pointer lasts as long as the node keeps this style. render_element holds it while the
  // whole subtree is painted, so styles must not be replaced during a paint.
  const ::cressa::ElementStyleData* data = node.cressa_element_data.get();
  return data != nullptr ? data->primary.get() : nullptr;
}

// The colour of the layout outline of a box of this display.
types::Color layout_outline_color(tavrin::Display display);

}  // namespace

types::Color as_srgb_color(const ::cressa::Color& color) { return {color.r, color.g, color.b, color.a}; }

types::Stroke plain_stroke(double width) {
  types::Stroke stroke;
  stroke.width = width;
  stroke.join = types::Join::Round;
  stroke.start_cap = types::Cap::Round;
  stroke.end_cap = types::Cap::Round;
  stroke.miter_limit = 4;
  return stroke;
}

// Swapped corners are put in order by abs, and the scaled radius is held to half the shorter side.
// Radius 10 at scale 2 is 20, but on a 60 by 15 rectangle, 120 by 30 once scaled, it becomes 15.
geom::RoundedRect rounded_rect(const geom::Rect& css_rect, double k, double scale) {
  const geom::Rect r = geom::Rect{css_rect.x0 * scale, css_rect.y0 * scale, css_rect.x1 * scale, css_rect.y1 * scale}.abs();
  const double radius = std::min(std::abs(k * scale), 0.5 * std::min(r.width(), r.height()));
  return geom::RoundedRect(r, radius);
}

BrastelDomPainter::BrastelDomPainter(const BaseDocument& document, std::uint32_t width, std::uint32_t height,
                                     double scale, double x, double y)
    : document(document), scale(scale), x(x), y(y), width(width), height(height) {
  for (const auto& range : document.get_text_selection_ranges()) {
    selection_ranges[range.root] = {range.start, range.end};
  }
}

void BrastelDomPainter::paint(Scene& scene) {
  // A page whose head still waits for a stylesheet shows nothing, not even its background.
  if (!document.pending_critical_requests.empty()) return;
  const std::optional<NodeId> root = document.try_root_element();
  if (!root) return;
  paint_viewport_background(scene);
  // Subtracting the scroll moves the page up and left beneath the viewport. The pickers come after
  // the tree so that no element, whatever its stacking, covers them.
  render_element(scene, *root, x - document.viewport_scroll.first, y - document.viewport_scroll.second);
  paint_date_time_pickers(scene);
  if (document.debug_flags.highlight_hover && document.hover_node_id) {
    debug_overlay::render_debug_overlay(scene, document, *document.hover_node_id, scale, x, y);
  }
}

void BrastelDomPainter::paint_viewport_background(Scene& scene) {
  const Node& root = document.root_element();
  const brastel_dom::cressa::ComputedStyle root_style = root.primary_styles();
  std::optional<::cressa::Color> color;
  const ::cressa::Color* root_color =
      root_style ? std::get_if<::cressa::Color>(&root_style->get(PropertyId::BackgroundColor)) : nullptr;
  // A root without a style counts as transparent. A background value that is not held as a plain
  // colour does not; it is left to resolved_color.
  const bool root_transparent = !root_style || (root_color != nullptr && root_color->is_transparent_black());
  if (!root_transparent) {
    color = root_style->resolved_color(PropertyId::BackgroundColor);
  } else {
    // CSS Backgrounds 3, 2.11.2: the body's background propagates to the canvas.
    for (const NodeId child : root.children) {
      const Node& c = node_or_stop(document, child);
      if (c.kind() != NodeKind::Element && c.kind() != NodeKind::AnonymousBlock) continue;
      if (c.element_data()->name.local != brastel_dom::atoms::body) continue;
      if (const brastel_dom::cressa::ComputedStyle body = c.primary_styles()) {
        color = body->resolved_color(PropertyId::BackgroundColor);
      }
      break;
    }
  }
  // A fully transparent colour would change no pixel.
  if (!color || color->a == 0) return;
  // Both sizes compared in device pixels: the viewport's are, the root's layout size is CSS pixels.
  const brastel_dom::layout::Layout& layout = root.final_layout();
  const double w = std::max(static_cast<double>(document.viewport.width), layout.size.width * scale);
  const double h = std::max(static_cast<double>(document.viewport.height), layout.size.height * scale);
  // The scroll is not subtracted, so the colour starts at the painter's origin however far the
  // page is scrolled. With a viewport 800 wide and a root of 500 CSS pixels at scale 2, the width
  // is 1000.
  const geom::Rect rect = geom::Rect::from_origin_size({x * scale, y * scale}, w, h);
  scene.fill(types::Fill::NonZero, geom::Affine::identity(), as_srgb_color(*color), std::nullopt, rect);
}

std::pair<const brastel_dom::layout::Layout*, geom::Point> BrastelDomPainter::node_position(NodeId id, double x,
                                                                                            double y) const {
  const Node& node = node_or_stop(document, id);
  const brastel_dom::layout::Layout& layout = node.final_layout();
  return {&layout, {x + layout.location.x, y + layout.location.y}};
}

ElementCx BrastelDomPainter::element_cx(const Node& node, const brastel_dom::layout::Layout& layout,
                                        geom::Point position) {
  const ::cressa::ComputedStyle* style = borrowed_style(node);
  if (style == nullptr) kestrin_common::fatal("an element painted without its computed style");
  return element_cx(node, layout, position, *style);
}

ElementCx BrastelDomPainter::element_cx(const Node& node, const brastel_dom::layout::Layout& layout,
                                        geom::Point position, const ::cressa::ComputedStyle& style) {
  const double s = scale;
  // Percentages resolve against the width for the horizontal radius and the height for the
  // vertical one, before scaling: 50% of a 200 by 100 box at scale 2 gives 200 and 100.
  const auto corner = [&](int index) {
    const auto [h, v] = style.border_radius(index);
    return gorvel_css::css_box::Radius{h.resolve(layout.size.width) * s, v.resolve(layout.size.height) * s};
  };
  const gorvel_css::css_box::Radii radii{corner(0), corner(1), corner(2), corner(3)};
  const gorvel_css::css_box::Insets border{layout.border.left * s, layout.border.top * s, layout.border.right * s,
                                           layout.border.bottom * s};
  const gorvel_css::css_box::Insets padding{layout.padding.left * s, layout.padding.top * s, layout.padding.right * s,
                                            layout.padding.bottom * s};
  const double outline_width = style.outline_width_au() / 60.0 * s;
  // A table's node holds its captions as well; its own box lies between them.
  double above = 0;
  double below = 0;
  if (const auto* table = node.element_data()->special_as<special::TableRoot>(); table && table->context) {
    above = table->context->captions_above;
    below = table->context->captions_below;
  }
  // The frame is measured from the node's own corner, as the position goes into the transform. At
  // scale 1, a table node 100 high with captions of 20 above and 10 below gets a frame from 20 to
  // 90.
  CssBox frame(geom::Rect{0, above * s, layout.size.width * s, (layout.size.height - below) * s}, border, padding, radii,
               outline_width);

  geom::Affine transform = geom::Affine::translate({position.x * s, position.y * s});
  if (const auto t = brastel_dom::cressa_to_gorvel::resolve_2d_transform(
          style, static_cast<float>(layout.size.width * s), static_cast<float>(layout.size.height * s), s)) {
    // Adding the position to the translation part applies the CSS transform first and moves the
    // box afterwards. The other order would scale or rotate the position as well.
    transform = geom::Affine(std::array<double, 6>{t->a, t->b, t->c, t->d, t->e + position.x * s, t->f + position.y * s});
  }

  const ElementData& element = *node.element_data();
  std::shared_ptr<const brastel_dom::net::SvgTree> svg;
  if (const auto* image = element.special_as<special::Image>()) svg = image->image.svg();
  const brastel_dom::node::TextInputData* text_input = nullptr;
  if (const auto* input = element.special_as<special::TextInput>()) text_input = input->data.get();
  return ElementCx{*this,     &style, node,        element,   document.debug_flags, std::move(frame),
                   position,  s,              transform,   std::move(svg), text_input,
                   element.list_item_data.get()};
}

void BrastelDomPainter::render_element(Scene& scene, NodeId id, double x, double y) {
  const Node& node = node_or_stop(document, id);
  if (node.kind() != NodeKind::Element && node.kind() != NodeKind::AnonymousBlock) return;
  const ::cressa::ComputedStyle* style = borrowed_style(node);
  if (style == nullptr || node.layout_style().display == tavrin::Display::None) return;
  if (is_hidden_input(node) || style->visibility() != Keyword::Visible || style->opacity() == 0.0f) return;

  const ElementData& element = *node.element_data();
  const auto* image = element.special_as<special::Image>();
  const bool text_input = element.special_as<special::TextInput>() != nullptr;
  // Raster images, sub-documents and text inputs clip whatever their overflow says, so their
  // content stays inside the box.
  const bool clips = overflow_clips(*style) || (image != nullptr && image->image.raster() != nullptr) ||
                     element.special_as<special::SubDocument>() != nullptr || text_input;

  const auto [layout, position] = node_position(id, x, y);

  // Culling is vertical only: a box wholly above or below the viewport is skipped with its subtree.
  const double top = scale * (position.y - this->y);
  if (top > height) return;
  // Overflowing content may reach into view when the box does not: at scale 1, a box 100 high at
  // -150 whose content is 400 high ends at 250 and is still painted.
  if (top + scale * std::max(layout->size.height, layout->content_size.height) < 0) return;
  const double content_w = layout->size.width - (layout->border.left + layout->padding.left) -
                           (layout->border.right + layout->padding.right);
  const double content_h = layout->size.height - (layout->border.top + layout->padding.top) -
                           (layout->border.bottom + layout->padding.bottom);
  if (clips && content_w * content_h * scale * scale < 0.01) return;

  const float opacity = style->opacity();
  ElementCx cx = element_cx(node, *layout, position, *style);
  // Outlines and outset shadows lie outside the border box, which bounds the opacity layer, so
  // drawn inside that layer they would be cut off.
  draw_outline(cx, scene);
  draw_outset_box_shadow(cx, scene);
  layer_manager.maybe_with_layer(scene, opacity < 1.0f, opacity, cx.transform, [&] { return cx.frame.border_box_path(); },
                                 [&] { paint_element_body(scene, cx, clips, text_input); });
}

void BrastelDomPainter::paint_element_body(Scene& scene, ElementCx& cx, bool clips, bool text_input) {
  draw_background(cx, scene);
  draw_inset_box_shadow(cx, scene);
  draw_table_row_backgrounds(cx, scene);
  draw_table_borders(cx, scene);
  draw_border(cx, scene);
  if (cx.debug_flags.show_layout) {
    const geom::Rect box = cx.frame.border_box();
    scene.stroke(plain_stroke(1 * scale), cx.transform, layout_outline_color(cx.node.layout_style().display),
                 std::nullopt, box);
  }

  // The answer is kept because the pop at the end must match this push, and can_push might answer
  // differently once the children are drawn.
  const bool push_clip = clips && layer_manager.can_push();
  if (push_clip) {
    // A text input clips at its content box, so long text does not run over the padding; other
    // elements let content show in the padding. The clip takes the transform from before
    // scrolling, so it stays put while the content moves.
    if (text_input) {
      scene.push_clip_layer(cx.transform, cx.frame.content_box_path());
    } else {
      scene.push_clip_layer(cx.transform, cx.frame.padding_box_path());
    }
    layer_manager.count_push();
  }

  // The element's own scroll offset moves its children and its own content alike.
  const brastel_dom::node::ScrollOffset scroll = cx.node.scroll_offset();
  // position is in CSS pixels and moves the children; transform is in device pixels and moves the
  // element's own content. A scroll of 30 at scale 2 shifts them by 30 and 60. Backgrounds and
  // borders are already drawn and stay put.
  cx.position = {cx.position.x - scroll.x, cx.position.y - scroll.y};
  cx.transform = cx.transform.then_translate({-scroll.x * scale, -scroll.y * scale});

  draw_image(cx, scene);
  draw_svg(cx, scene);
  draw_canvas(cx, scene);
  draw_sub_document(cx, scene);
  draw_input(cx, scene);
  // Text is drawn where layout put it, between pixels, while the boxes around it snap to pixels.
  const brastel_dom::layout::Point text_origin = cx.node.text_origin();
  const double content_x = text_origin.x;
  const double content_y = text_origin.y;
  draw_text_input_text(cx, scene, content_x, content_y);
  draw_inline_layout(cx, scene, content_x, content_y);
  draw_marker(cx, scene, content_x, content_y);
  // Children come last but before the pop, so they cover the element's own content and remain
  // inside its clip.
  cx.draw_children(scene);

  if (push_clip) {
    scene.pop_layer();
    layer_manager.count_pop();
  }
}

// Hoisted children with a negative z go beneath the ordinary children, those with a positive z
// above them. A hoisted child brings an extra offset from this element, and render_element then
// adds the child's own layout location, as it does for ordinary children.
void ElementCx::draw_children(Scene& scene) const {
  const brastel_dom::node::LayoutData* data = node.layout_data();
  const brastel_dom::layout::HoistedPaintChildren* hoisted =
      data != nullptr ? data->hoisted_paint_children.get() : nullptr;
  if (hoisted != nullptr) {
    for (const auto& child : hoisted->neg_z_hoisted_children()) {
      painter.render_element(scene, child.node_id, position.x + child.x, position.y + child.y);
    }
  }
  if (data != nullptr) {
    // The borrow lasts through the recursion, so painting must not change this list. The list may
    // be unset, hence the has_value test.
    const auto children = data->paint_children.borrow();
    if (children->has_value()) {
      for (const NodeId child : **children) painter.render_element(scene, child, position.x, position.y);
    }
  }
  if (hoisted != nullptr) {
    for (const auto& child : hoisted->pos_z_hoisted_children()) {
      painter.render_element(scene, child.node_id, position.x + child.x, position.y + child.y);
    }
  }
}

namespace {

// Red marks a block, green a flex container and blue the rest.
types::Color layout_outline_color(tavrin::Display display) {
  switch (display) {
    case tavrin::Display::Block: return types::Color{1, 0, 0, 1};
    case tavrin::Display::Flex: return types::Color{0, 1, 0, 1};
    default: return types::Color{0, 0, 1, 1};
  }
}

}  // namespace

}  // namespace brastel_paint::render
