/*
 * Thin calls for application code that read or act on the shared framework context.
 */
#include "orvale/window.h"

#include "orvale/context.h"
#include "orvale/thread_assert.h"
#include "tarnel/window.h"

namespace orvale::window {

// An empty result means "not ready". `done_` is set on the first poll and is not reset, so each
// frame needs a new future from `next_frame`.
exec::Poll<void> NextFrameFuture::poll(exec::TaskContext&) {
  if (done_) return exec::Ready{};
  done_ = true;
  return std::nullopt;
}

NextFrameFuture next_frame() {
  thread_assert::same_thread();
  return NextFrameFuture{};
}

float screen_width() { return get_context().screen_width / tarnel::window::dpi_scale(); }

float screen_height() { return get_context().screen_height / tarnel::window::dpi_scale(); }

void clear_background(color::Color color) {
  Context& context = get_context();
  context.gl.clear(*context.backend, color);
}

void InternalGlContext::flush() { get_context().perform_render_passes(); }

InternalGlContext get_internal_gl() {
  Context& context = get_context();
  return InternalGlContext{*context.backend, context.gl};
}

}  // namespace orvale::window
