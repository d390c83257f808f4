#pragma once

// The document painter: paints one laid-out document into a scene once per frame. It walks the
// element tree in paint order (with the positioned descendants each stacking context paints
// apart), builds an element paint context per element, culls what cannot be seen and runs the
// drawing steps inside the opacity and clip layers they need. It only reads the document.
//
// Positions travel through the traversal in CSS pixels; everything handed to the scene is in
// device pixels (CSS pixels times the painter's scale), folded into each call's transform.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "brastel_dom/document/document.h"
#include "brastel_paint/gorvel_css/css_box.h"
#include "brastel_paint/layers.h"
#include "brastel_paint/scene.h"

namespace brastel_paint::render {

using brastel_dom::document::BaseDocument;
using brastel_dom::document::DocumentDebugFlags;
using brastel_dom::node::ElementData;
using brastel_dom::node::Node;
using brastel_traits::NodeId;
using gorvel_css::css_box::CssBox;

class BrastelDomPainter;

// What one element's drawing steps read: its style, layout box, transform and special data.
struct ElementCx {
  BrastelDomPainter& painter;
  // Borrowed from the node: the document does not change while it is painted.
  const ::cressa::ComputedStyle* style;
  const Node& node;
  const ElementData& element;
  const DocumentDebugFlags& debug_flags;
  // The border box at the origin, device pixels.
  CssBox frame;
  // The border-box origin in CSS pixels (document space, painter offset and scroll included).
  geom::Point position;
  double scale = 1;
  // From the element's local device-pixel space to the scene.
  geom::Affine transform;
  std::shared_ptr<const brastel_dom::net::SvgTree> svg;
  const brastel_dom::node::TextInputData* text_input = nullptr;
  const brastel_dom::node::ListItemLayout* list_item = nullptr;

  [[nodiscard]] const brastel_dom::layout::Layout& layout() const { return node.final_layout(); }
  // Paints the children in paint order: negative z-index hoisted children, layout children, the
  // other hoisted children.
  void draw_children(Scene& scene) const;
};

class BrastelDomPainter {
 public:
  // A painter for one paint of `document` into a viewport of `width` x `height` device pixels at
  // `scale` device pixels per CSS pixel, with the document's origin drawn at (x, y) CSS pixels.
  BrastelDomPainter(const BaseDocument& document, std::uint32_t width, std::uint32_t height, double scale, double x,
                    double y);

  // Paints the whole document.
  template <ambrel::PaintScene S>
  void paint_scene(S& scene) {
    if constexpr (std::is_base_of_v<Scene, S>) {
      paint(scene);
    } else {
      SceneAdapter<S> adapter(scene);
      paint(adapter);
    }
  }
  void paint(Scene& scene);

  // Paints one element and its subtree; (x, y) is its containing origin in CSS pixels (the
  // parent's border-box origin, shifted by the parent's scroll offset).
  void render_element(Scene& scene, NodeId id, double x, double y);
  // The node's final layout and its border-box origin (x, y plus its layout location).
  [[nodiscard]] std::pair<const brastel_dom::layout::Layout*, geom::Point> node_position(NodeId id, double x,
                                                                                         double y) const;
  [[nodiscard]] ElementCx element_cx(const Node& node, const brastel_dom::layout::Layout& layout, geom::Point position);

  const BaseDocument& document;
  // Inline-root node id to the selected (start, end) byte offsets of its text.
  std::unordered_map<NodeId, std::pair<std::size_t, std::size_t>> selection_ranges;
  double scale = 1;
  double x = 0;
  double y = 0;
  layers::LayerManager layer_manager;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

 private:
  // The same with the element's computed style already looked up.
  [[nodiscard]] ElementCx element_cx(const Node& node, const brastel_dom::layout::Layout& layout, geom::Point position,
                                     const ::cressa::ComputedStyle& style);
  void paint_viewport_background(Scene& scene);
  // The pop-ups of open date and time pickers, over everything else.
  void paint_date_time_pickers(Scene& scene);
  void paint_element_body(Scene& scene, ElementCx& cx, bool clips, bool text_input);
};

// The sRGB form of a computed colour (components 0..1, alpha last).
[[nodiscard]] types::Color as_srgb_color(const ::cressa::Color& color);
// A plain stroke: round joins and caps, miter limit 4, no dashes.
[[nodiscard]] types::Stroke plain_stroke(double width);
// A rounded rectangle of radius k: the CSS-pixel rectangle times the scale, normalised, with every
// corner radius min(|k × scale|, half the shorter side).
[[nodiscard]] geom::RoundedRect rounded_rect(const geom::Rect& css_rect, double k, double scale);

}  // namespace brastel_paint::render
