#pragma once

// Pages painted through the whole pipeline (painter, scene painter, vector context, GL) onto a
// headless EGL framebuffer, read back as pixels.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "ambrel_quennor/window_renderer.h"
#include "brastel_dom/document/document.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace brastel_paint_test {

using tarnel_egl_test_support::Image;
using tarnel_egl_test_support::Rgba;

class GlTarget {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<GlTarget>, std::string> create(std::uint32_t width,
                                                                                   std::uint32_t height);
  // Clears the frame to `clear`, paints the document over it (its origin at (x, y) CSS pixels) and
  // reads the pixels back.
  [[nodiscard]] Image paint(const brastel_dom::document::BaseDocument& document, Rgba clear = {255, 255, 255, 255},
                            double x = 0, double y = 0);
  void clear(Rgba color);
  [[nodiscard]] Image read();

  ambrel_quennor::window_renderer::QuennorWindowRenderer& window() { return *window_; }
  tarnel::graphics::gl::GlContext& backend() { return *backend_; }

 private:
  GlTarget() = default;
  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> gl_;
  std::unique_ptr<tarnel::graphics::gl::GlContext> backend_;
  std::optional<ambrel_quennor::window_renderer::QuennorWindowRenderer> window_;
};

// The share of pixels, in percent, where two pictures of one size differ by no more than `levels`
// in each colour channel: how comparisons with a reference browser's picture are budgeted.
[[nodiscard]] double share_within(const Image& a, const Image& b, int levels);

}  // namespace brastel_paint_test
