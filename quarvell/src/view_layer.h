#pragma once

// A window-sized offscreen picture of the product's view, kept between frames: the view is painted
// into it only when its picture changed, and every frame the kept pixels are laid over whatever
// the window holds (the guest's frame), as painting the view there directly would have done.
//
//   if (layer.fit(backend, window_width, window_height) || view_changed) {
//     layer.begin_repaint(backend);       // transparent again
//     ... paint into layer.pass() ...
//   }
//   layer.composite(backend);             // over the window's frame
//   layer.composite(backend, rects);      // or over the parts of it that changed

#include <cstdint>
#include <optional>
#include <span>

#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/native_display.h"

namespace quarvell {

class ViewLayer {
 public:
  ViewLayer() = default;
  ViewLayer(const ViewLayer&) = delete;
  ViewLayer& operator=(const ViewLayer&) = delete;
  // The GL objects go with the window's context; the layer lives as long as the window.
  ~ViewLayer() = default;

  // Compiles the compositing program now rather than on the first frame that needs it.
  void prepare(tarnel::graphics::RenderingBackend& backend);
  // Makes the layer `width` x `height` device pixels; true when it was (re)made, so that what it
  // held is gone and must be painted again.
  bool fit(tarnel::graphics::RenderingBackend& backend, std::uint32_t width, std::uint32_t height);
  // Clears colour, depth and stencil: an empty, fully transparent picture.
  void begin_repaint(tarnel::graphics::RenderingBackend& backend);
  // The pass that paints into the layer; only after `fit`.
  [[nodiscard]] tarnel::graphics::RenderPassId pass() const { return *pass_; }
  // Lays the picture over the window's frame. The layer holds premultiplied colour (the vector
  // renderer blends that way), so it is composited with "one, one minus source alpha": pixels the
  // view left transparent keep the window's colour.
  void composite(tarnel::graphics::RenderingBackend& backend);
  // The same within the given rectangles of the window only (physical pixels from its top left),
  // which must not overlap; the rest of the window's frame is left as it is.
  void composite(tarnel::graphics::RenderingBackend& backend, std::span<const tarnel::native::PixelRect> rects);

 private:
  struct Compositor {
    tarnel::graphics::PipelineId pipeline;
    tarnel::graphics::BufferId vertices;
    tarnel::graphics::BufferId indices;
    tarnel::graphics::BufferId rect_vertices;  // the quads of a partial composite
    tarnel::graphics::BufferId rect_indices;
  };

  std::optional<Compositor> compositor_;
  std::optional<tarnel::graphics::RenderPassId> pass_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace quarvell
