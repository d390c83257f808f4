#pragma once

#include <cstddef>
#include <optional>

#include "brastel_traits/node_id.h"

namespace brastel_dom::node {

// What a point of the laid-out document falls on.
struct HitResult {
  brastel_traits::NodeId node_id{};  // the node hit; for text, the text's own node
  // The point in the hit node's own space: relative to its border box plus its scroll offset; for
  // text, relative to the inline root's content box.
  float x = 0.0f;
  float y = 0.0f;
  bool is_text = false;
  // For text: the inline root whose text it is, and the caret position under the point as a byte
  // offset into that root's text.
  std::optional<brastel_traits::NodeId> inline_root;
  std::size_t text_offset = 0;

  friend bool operator==(const HitResult&, const HitResult&) = default;
};

}  // namespace brastel_dom::node
