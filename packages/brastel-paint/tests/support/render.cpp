/*
 * Sets up a headless GL framebuffer with a renderer on top, paints documents into it and compares
 * the resulting pictures. A paint clears the target, renders the document, commits the frame and
 * reads the pixels, in that order.
 */
#include "render.h"

#include <cstdlib>

#include "brastel_paint/window.h"

namespace brastel_paint_test {

// The order matters: the backend asks gl_ for its size through a raw pointer, and the window
// renderer is built on the backend. Only a failure to create the headless context is returned as
// an error.
std::expected<std::unique_ptr<GlTarget>, std::string> GlTarget::create(std::uint32_t width, std::uint32_t height) {
  auto headless = tarnel_egl_test_support::HeadlessGl::create(width, height);
  if (!headless) return std::unexpected(headless.error());
  std::unique_ptr<GlTarget> target(new GlTarget());
  target->gl_ = std::move(*headless);
  auto* gl = target->gl_.get();
  target->backend_ = std::make_unique<tarnel::graphics::gl::GlContext>([gl] { return gl->drawable_size(); });
  target->window_.emplace(ambrel_quennor::window_renderer::QuennorWindowRenderer::new_active_shared(
      *target->backend_, width, height, {[gl] { return gl->drawable_size(); }, [] { return 1.0f; }}));
  return target;
}

void GlTarget::clear(Rgba c) {
  backend_->begin_default_pass(tarnel::graphics::PassAction::clear(
      tarnel::graphics::Color{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f}, std::nullopt, 0));
  backend_->end_render_pass();
}

Image GlTarget::read() {
  backend_->commit_frame();
  return gl_->read_pixels();
}

Image GlTarget::paint(const brastel_dom::document::BaseDocument& document, Rgba clear_color, double x, double y) {
  clear(clear_color);
  brastel_paint::render_document(*window_, *backend_, document, x, y);
  return read();
}

// `b` must be at least as large as `a`, whose size drives the loops. Alpha is ignored. With 3 of 4
// pixels close enough the result is 75.
double share_within(const Image& a, const Image& b, int levels) {
  std::size_t within = 0;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      const Rgba p = a.pixel(x, y);
      const Rgba q = b.pixel(x, y);
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(int(p[c]) - int(q[c])) <= levels;
      within += close;
    }
  }
  return 100.0 * static_cast<double>(within) / (static_cast<double>(a.width) * a.height);
}

}  // namespace brastel_paint_test
