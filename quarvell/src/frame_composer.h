#pragma once

// One frame of the window, put together from the guest area's picture and the product view's: the
// clear colour, the guest's texture (or the placeholder) below the band, the view's picture over
// everything. With a view that keeps its picture in a layer, and a window whose back buffer still
// holds the last frame, only the parts of the window that changed are drawn again and handed to
// the display: the guest's area when the guest drew a frame, and the parts of the view's picture
// that changed. Each of those pixels is drawn as the whole frame would draw it: cleared, unless an
// opaque guest texture covers it, then the guest's picture, then the view's layer where it lies.
// A frame that would clear more than a quarter of the window is drawn whole instead, which a
// software rasteriser clears for next to nothing. Main thread, inside the frame loop's draw.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarvell/app_runtime.h"
#include "quarvell/product_surface.h"

namespace quarvell {

// The rectangles of `rects` and `more` as rectangles that do not overlap, covering the same pixels.
[[nodiscard]] std::vector<PixelRect> disjoint_union(std::span<const PixelRect> rects, std::span<const PixelRect> more);
// The parts of `rect` outside `hole` (at most four).
[[nodiscard]] std::vector<PixelRect> subtract(const PixelRect& rect, const PixelRect& hole);
// The overlaps of each rectangle of `a` with each of `b`.
[[nodiscard]] std::vector<PixelRect> intersections(std::span<const PixelRect> a, std::span<const PixelRect> b);

class FrameComposer {
 public:
  // Runs the guest's frame, brings the view's picture up to date and draws the frame.
  void draw(ProductSurface& surface, AppRuntime& runtime);

  // What the last frame drew again: none when it changed nothing, the window when it was drawn whole.
  [[nodiscard]] const std::vector<PixelRect>& last_region() const { return last_region_; }
  [[nodiscard]] bool last_whole() const { return last_whole_; }

 private:
  // What the guest area showed in the last frame, to know whether it changed.
  struct GuestShown {
    bool texture = false;
    PixelRect box;
    std::string status_text;
    friend bool operator==(const GuestShown&, const GuestShown&) = default;
  };

  std::optional<GuestShown> last_guest_;
  PixelRect last_window_;
  std::vector<PixelRect> last_region_;
  bool last_whole_ = true;
};

}  // namespace quarvell
