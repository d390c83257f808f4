#pragma once

#include <memory>

#include "brastel_dom/text/text_engine.h"
#include "brastel_traits/node_id.h"

namespace brastel_dom::layout {

// A deferred job of layout-tree construction: build the text layout of one inline root.
struct ConstructionTask {
  brastel_traits::NodeId node_id{};
  std::unique_ptr<text::TextLayout> layout;
};

}  // namespace brastel_dom::layout
