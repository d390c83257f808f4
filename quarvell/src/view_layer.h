#pragma once

// A window-sized offscreen picture of the product's view, kept between frames: the view is painted
// into it only where its picture changed, and the kept pixels are laid over the parts of the
// window's frame drawn again (over the guest's frame), as painting the view there directly would
// have done.
//
//   if (layer.fit(backend, window_width, window_height)) {
//     ... the view's renderer takes layer.pass() as its kept target: drawn whole next ...
//   }
//   ... the view draws into the layer where its picture changed ...
//   layer.composite(backend, rects);      // over the parts of the window's frame drawn again

#include <cstdint>
#include <optional>
#include <span>

#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/pixel_rect.h"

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
  // The pass that paints into the layer; only after `fit`.
  [[nodiscard]] tarnel::graphics::RenderPassId pass() const { return *pass_; }
  // Lays the picture over the window's frame within the given rectangles of the window (physical
  // pixels from its top left), which must not overlap; the rest of the frame is left as it is.
  // The layer holds premultiplied colour (the vector renderer blends that way), so it is
  // composited with "one, one minus source alpha": pixels the view left transparent keep the
  // window's colour.
  void composite(tarnel::graphics::RenderingBackend& backend, std::span<const tarnel::native::PixelRect> rects);

 private:
  struct Compositor {
    tarnel::graphics::PipelineId pipeline;
    tarnel::graphics::BufferId vertices;  // the rectangles' quads, written at each composite
    tarnel::graphics::BufferId indices;
  };

  std::optional<Compositor> compositor_;
  std::optional<tarnel::graphics::RenderPassId> pass_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace quarvell
