#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class BaseDocument;
}

namespace brastel_dom::layout {

using brastel_traits::NodeId;

// A positioned descendant painted by its stacking-context root instead of in normal paint order.
struct HoistedPaintChild {
  NodeId node_id{};
  float x = 0.0f;  // offset of the child's layout parent box from the root's content origin
  float y = 0.0f;
  std::int32_t z_index = 0;
};

struct ContentArea {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

// The hoisted descendants of a stacking-context root, sorted by z-index ascending (stable).
struct HoistedPaintChildren {
  std::vector<HoistedPaintChild> children;
  ContentArea content_area;
  std::uint32_t negative_z_count = 0;

  [[nodiscard]] std::span<const HoistedPaintChild> neg_z_hoisted_children() const noexcept {
    return std::span(children).first(negative_z_count);
  }
  [[nodiscard]] std::span<const HoistedPaintChild> pos_z_hoisted_children() const noexcept {
    return std::span(children).subspan(negative_z_count);
  }
  // Where the children can be hit: the union of each child's box (at its position plus its final
  // layout location), the content overflowing it and the area of its own hoisted children when it
  // roots a stacking context of its own; all zero without children.
  void compute_content_size(const document::BaseDocument& doc);
};

}  // namespace brastel_dom::layout
