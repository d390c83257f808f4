/*
 * Translates a composite operation's four blend factors into the window layer's blend states, one
 * for colour and one for alpha. Blend::from passes each factor through to_window and pairs the
 * results.
 */
#include "quennor/blend.h"

namespace quennor::nvgimpl {

namespace {

using quenna::context::BlendFactor;
using tarnel::graphics::BlendValue;
using WindowFactor = tarnel::graphics::BlendFactor;

WindowFactor to_window(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero: return WindowFactor::zero();
    case BlendFactor::One: return WindowFactor::one();
    case BlendFactor::SrcColor: return WindowFactor::of(BlendValue::SourceColor);
    case BlendFactor::OneMinusSrcColor: return WindowFactor::one_minus(BlendValue::SourceColor);
    case BlendFactor::DstColor: return WindowFactor::of(BlendValue::DestinationColor);
    case BlendFactor::OneMinusDstColor: return WindowFactor::one_minus(BlendValue::DestinationColor);
    case BlendFactor::SrcAlpha: return WindowFactor::of(BlendValue::SourceAlpha);
    case BlendFactor::OneMinusSrcAlpha: return WindowFactor::one_minus(BlendValue::SourceAlpha);
    case BlendFactor::DstAlpha: return WindowFactor::of(BlendValue::DestinationAlpha);
    case BlendFactor::OneMinusDstAlpha: return WindowFactor::one_minus(BlendValue::DestinationAlpha);
    case BlendFactor::SrcAlphaSaturate: return WindowFactor::source_alpha_saturate();
  }
  // Reached only by a value outside the cases above, which then blends as One.
  return WindowFactor::one();
}

}  // namespace

Blend Blend::from(const quenna::context::CompositeOperationState& c) {
  using tarnel::graphics::BlendState;
  using tarnel::graphics::Equation;
  // Both equations add the weighted source and destination. With One and OneMinusSrcAlpha, a
  // source alpha of 0.25 gives source + 0.75 · destination, which is source-over for premultiplied
  // colours.
  return {BlendState{Equation::Add, to_window(c.src_rgb), to_window(c.dst_rgb)},
          BlendState{Equation::Add, to_window(c.src_alpha), to_window(c.dst_alpha)}};
}

}  // namespace quennor::nvgimpl
