// Hit testing: the node under a point, found from the top of the paint order down. A box that
// clips its overflow (any overflow other than visible) lets its content be hit only inside its
// padding box, and `pointer-events: none` keeps a node (not its descendants that set it back) from
// being the target.
#include <algorithm>
#include <span>

#include "brastel_dom/node/node.h"
#include "brastel_dom/node/node_store.h"

namespace brastel_dom::node {
namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;

bool takes_pointer(const cressa::ComputedStyle& style) {
  return !style || style->keyword(PropertyId::PointerEvents) != Keyword::None;
}

std::optional<HitResult> hit_entries(const NodeStore& nodes, std::span<const layout::HoistedPaintChild> entries,
                                     float x, float y) {
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (auto hit = nodes.at(entry->node_id).hit(x - entry->x, y - entry->y)) return hit;
  }
  return std::nullopt;
}

}  // namespace

std::optional<HitResult> Node::hit(float x, float y) const {
  const cressa::ComputedStyle style = primary_styles();
  if (style) {
    const Keyword visibility = style->keyword(PropertyId::Visibility);
    if (visibility == Keyword::Hidden || visibility == Keyword::Collapse) return std::nullopt;
  }
  const layout::Layout& box = final_layout();
  const ScrollOffset scroll = scroll_offset();
  // The point relative to the border box, and in the scrolled content's space.
  const float bx = x - box.location.x;
  const float by = y - box.location.y;
  const float lx = bx + static_cast<float>(scroll.x);
  const float ly = by + static_cast<float>(scroll.y);

  // Content outside the padding box of a box that clips it cannot be hit, whatever its scroll
  // offset; the box's own border and scrollbars still can.
  bool in_clip = true;
  if (style) {
    const float right = box.size.width - box.border.right - box.scrollbar_size.width;
    const float bottom = box.size.height - box.border.bottom - box.scrollbar_size.height;
    if (style->keyword(PropertyId::OverflowX) != Keyword::Visible) in_clip = bx >= box.border.left && bx <= right;
    if (style->keyword(PropertyId::OverflowY) != Keyword::Visible) {
      in_clip = in_clip && by >= box.border.top && by <= bottom;
    }
  }
  const bool in_box = bx >= 0.0f && by >= 0.0f && bx <= box.size.width && by <= box.size.height;
  const bool in_content =
      in_clip && lx >= 0.0f && ly >= 0.0f && bx <= box.content_size.width && by <= box.content_size.height;
  const LayoutData* records = layout_data();
  const layout::HoistedPaintChildren* hoisted = records ? records->hoisted_paint_children.get() : nullptr;
  bool in_hoisted = false;
  if (in_clip && hoisted != nullptr && !hoisted->children.empty()) {
    const layout::ContentArea& area = hoisted->content_area;
    in_hoisted = lx >= area.left && lx <= area.right && ly >= area.top && ly <= area.bottom;
  }
  if (!in_box && !in_content && !in_hoisted) return std::nullopt;

  if (in_hoisted) {
    if (auto found = hit_entries(*tree, hoisted->pos_z_hoisted_children(), lx, ly)) return found;
  }
  if (in_clip && records != nullptr) {
    const auto paint = records->paint_children.borrow();
    if (*paint) {
      for (auto child = (*paint)->rbegin(); child != (*paint)->rend(); ++child) {
        if (auto found = tree->at(*child).hit(lx, ly)) return found;
      }
    }
  }
  if (in_hoisted) {
    if (auto found = hit_entries(*tree, hoisted->neg_z_hoisted_children(), lx, ly)) return found;
  }

  if (flags.contains(NodeFlags::IS_INLINE_ROOT) && in_clip && (in_box || in_content)) {
    const ElementData* element = data.element_data();
    if (element != nullptr && element->inline_layout_data) {
      // Text is laid out from the content box, in device pixels.
      const text::TextLayout& text = *element->inline_layout_data;
      const layout::Point origin = text_origin();
      const float tx = lx - origin.x;
      const float ty = ly - origin.y;
      const float scale = text.layout.scale();
      if (const auto cluster = text.cluster_at_point(tx * scale, ty * scale)) {
        const std::optional<NodeId> source = text.text_node_at(cluster->byte_start);
        const Node* owner = source ? tree->get(*source) : nullptr;
        const Node* styled = owner && owner->parent ? tree->get(*owner->parent) : this;
        if (takes_pointer(styled ? styled->primary_styles() : style)) {
          return HitResult{owner ? owner->id : id, tx, ty, true, id, cluster->caret_offset()};
        }
      }
    }
  }
  if (in_box && takes_pointer(style)) return HitResult{id, lx, ly, false, std::nullopt, 0};
  return std::nullopt;
}

}  // namespace brastel_dom::node
