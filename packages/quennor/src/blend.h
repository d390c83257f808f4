#pragma once

// The window layer's colour and alpha blend states for a composite operation.

#include "quenna/paint.h"
#include "tarnel/graphics/types.h"

namespace quennor::nvgimpl {

struct Blend {
  tarnel::graphics::BlendState color;
  tarnel::graphics::BlendState alpha;

  [[nodiscard]] static Blend from(const quenna::context::CompositeOperationState& composite);
  friend constexpr bool operator==(const Blend&, const Blend&) = default;
};

}  // namespace quennor::nvgimpl
