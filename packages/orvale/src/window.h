#pragma once

// What the application calls every frame: the frame future, the logical screen size, clearing,
// and raw access to the rendering back end between batched draws.

#include "orvale/color.h"
#include "orvale/exec.h"
#include "orvale/plovek_gl.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale::window {

// Not ready at its first poll, ready at the next: awaited once per iteration of the main future's
// loop, it makes one iteration run per redraw.
class NextFrameFuture final : public exec::Future<void> {
 public:
  exec::Poll<void> poll(exec::TaskContext& cx) override;

 private:
  bool done_ = false;
};

[[nodiscard]] NextFrameFuture next_frame();

// Logical pixels: the physical size divided by the scale factor.
[[nodiscard]] float screen_width();
[[nodiscard]] float screen_height();

// Clears the batcher's current target (in its viewport and scissor) to the colour and depth to
// 1.0; geometry batched before is dropped.
void clear_background(color::Color color);

// The back end and the batcher for code that draws through the back end itself.
struct InternalGlContext {
  tarnel::graphics::RenderingBackend& backend;
  plovek_gl::PlovekGl& batcher;

  // Draws what was batched so far, so that raw drawing that follows lands on top of it.
  void flush();
};

[[nodiscard]] InternalGlContext get_internal_gl();

}  // namespace orvale::window
