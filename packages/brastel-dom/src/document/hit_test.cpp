// Hit testing and client rectangles of the laid-out document.
#include "brastel_dom/document/document.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::document {

// Without a root element there is nothing to hit, so the result is empty.
std::optional<node::HitResult> BaseDocument::hit(float x, float y) const {
  const std::optional<NodeId> root = try_root_element();
  if (!root) return std::nullopt;
  return nodes->at(*root).hit(x, y);
}

// Adds up locations outwards along `layout_parent`, taking scroll off at each step. An unscrolled
// box at x 10 in a parent at x 100 scrolled by 30, with the viewport scrolled by 50, gives 10 + 70
// - 50 = 30.
std::optional<BaseDocument::ClientRect> BaseDocument::get_client_bounding_rect(NodeId id) const {
  const Node* node = nodes->get(id);
  if (node == nullptr) return std::nullopt;
  float x = 0.0f;
  float y = 0.0f;
  for (const Node* box = node; box != nullptr;) {
    x += box->final_layout().location.x - static_cast<float>(box->scroll_offset().x);
    y += box->final_layout().location.y - static_cast<float>(box->scroll_offset().y);
    if (!box->layout_parent) break;
    box = nodes->get(*box->layout_parent);
    // An unknown `id` gives an empty result, but a dangling layout parent is fatal.
    if (box == nullptr) kestrin_common::fatal("invalid key");
  }
  const layout::Layout& size = node->unrounded_layout();
  return ClientRect{static_cast<double>(x) - viewport_scroll.first, static_cast<double>(y) - viewport_scroll.second,
                    size.size.width, size.size.height};
}

}  // namespace brastel_dom::document
