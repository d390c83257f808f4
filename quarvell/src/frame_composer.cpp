#include "quarvell/frame_composer.h"

#include <algorithm>
#include <cmath>

#include "orvale/window.h"
#include "tarnel/window.h"

namespace quarvell {
namespace {

namespace g = tarnel::graphics;

// The pixels the guest area's picture can reach in the window, and whether its edges fall on pixel
// boundaries, so that it reaches exactly those.
struct GuestBox {
  PixelRect box;
  bool exact = false;
};

GuestBox guest_box(const GuestArea& area, float dpi_scale) {
  const double scale = std::max(dpi_scale, minimum_dpi_scale);
  const double edges[4] = {area.x * scale, area.y * scale, (area.x + area.width) * scale,
                           (area.y + area.height) * scale};
  GuestBox out;
  out.exact =
      std::all_of(std::begin(edges), std::end(edges), [](double e) { return std::abs(e - std::round(e)) < 1e-3; });
  // Whole pixels: the nearest when the edges fall on them, else those the picture can reach.
  const auto pixel = [](double e) { return static_cast<std::int32_t>(std::clamp(e, -1e9, 1e9)); };
  const auto low = [&](double e) { return pixel(out.exact ? std::round(e) : std::floor(e)); };
  const auto high = [&](double e) { return pixel(out.exact ? std::round(e) : std::ceil(e)); };
  out.box = PixelRect{low(edges[0]), low(edges[1]), high(edges[2]), high(edges[3])};
  return out;
}

// Clears one rectangle of the window to the colour (colour only).
void clear(g::RenderingBackend& backend, const PixelRect& r, const orvale::color::Color& colour) {
  backend.begin_pass(std::nullopt, std::nullopt, g::Rect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0},
                     g::PassAction::clear(g::Color{colour.r, colour.g, colour.b, colour.a}));
  backend.end_render_pass();
}

}  // namespace

std::vector<PixelRect> subtract(const PixelRect& rect, const PixelRect& hole) {
  const PixelRect cut = overlap(rect, hole);
  if (cut.empty()) return rect.empty() ? std::vector<PixelRect>{} : std::vector<PixelRect>{rect};
  std::vector<PixelRect> out;
  const auto keep = [&out](const PixelRect& piece) {
    if (!piece.empty()) out.push_back(piece);
  };
  keep({rect.x0, rect.y0, rect.x1, cut.y0});  // above
  keep({rect.x0, cut.y1, rect.x1, rect.y1});  // below
  keep({rect.x0, cut.y0, cut.x0, cut.y1});    // left
  keep({cut.x1, cut.y0, rect.x1, cut.y1});    // right
  return out;
}

std::vector<PixelRect> disjoint_union(std::span<const PixelRect> rects, std::span<const PixelRect> more) {
  std::vector<PixelRect> out;
  std::vector<PixelRect> pieces, rest;
  const auto add = [&](const PixelRect& rect) {
    pieces.assign(1, rect);
    for (const PixelRect& taken : out) {
      rest.clear();
      for (const PixelRect& piece : pieces) {
        const std::vector<PixelRect> left = subtract(piece, taken);
        rest.insert(rest.end(), left.begin(), left.end());
      }
      pieces.swap(rest);
    }
    for (const PixelRect& piece : pieces) {
      if (!piece.empty()) out.push_back(piece);
    }
  };
  for (const PixelRect& r : rects) add(r);
  for (const PixelRect& r : more) add(r);
  return out;
}

std::vector<PixelRect> intersections(std::span<const PixelRect> a, std::span<const PixelRect> b) {
  std::vector<PixelRect> out;
  for (const PixelRect& x : a) {
    for (const PixelRect& y : b) {
      const PixelRect both = overlap(x, y);
      if (!both.empty()) out.push_back(both);
    }
  }
  return out;
}

void FrameComposer::draw(ProductSurface& surface, AppRuntime& runtime) {
  ProductView& view = *surface.view;
  orvale::window::InternalGlContext gl = orvale::window::get_internal_gl();
  const auto [width, height] = tarnel::window::screen_size();
  const PixelRect window{0, 0, static_cast<std::int32_t>(std::max(0.0f, std::trunc(width))),
                         static_cast<std::int32_t>(std::max(0.0f, std::trunc(height)))};
  if (view.picture() == nullptr) {
    // A view that paints over the window itself: the whole frame, every frame.
    orvale::window::clear_background(surface.clear_color);
    runtime.draw();
    gl.flush();
    view.draw_with_ctx_at(gl.backend, 0, 0);
    last_region_.assign(1, window);
    last_whole_ = true;
    return;
  }

  runtime.run_frame();
  view.draw_with_ctx_at(gl.backend, 0, 0);
  const ViewPicture& picture = *view.picture();
  const AppRuntime::Picture& guest = runtime.picture();
  const GuestBox box = guest_box(guest.area, tarnel::window::dpi_scale());
  GuestShown shown{guest.texture, box.box, guest.texture ? std::string() : runtime.status_text()};
  // The back buffer holds the last frame only when the window layer kept it and the window kept
  // its size; a guest area that changed what it shows, or where, is drawn again whole too.
  bool whole = !tarnel::window::frame_kept() || window != last_window_ || picture.whole || last_guest_ != shown;
  std::vector<PixelRect> region;
  std::vector<PixelRect> clears;
  if (!whole) {
    std::vector<PixelRect> changed;
    for (const PixelRect& r : picture.changed) {
      if (const PixelRect in = overlap(r, window); !in.empty()) changed.push_back(in);
    }
    // A guest texture is a new picture every frame.
    std::vector<PixelRect> guest_part;
    if (guest.texture) {
      if (const PixelRect in = overlap(box.box, window); !in.empty()) guest_part.push_back(in);
    }
    region = disjoint_union(changed, guest_part);
    // An opaque texture whose edges fall on pixel boundaries covers its pixels: they are not
    // cleared first.
    const bool guest_covers = guest.texture && guest.opaque && box.exact;
    long long cleared = 0;
    for (const PixelRect& r : region) {
      for (const PixelRect& piece : guest_covers ? subtract(r, box.box) : std::vector<PixelRect>{r}) {
        clears.push_back(piece);
        cleared += piece.area();
      }
    }
    // A software rasteriser clears part of the window at about the cost of drawing it, the whole
    // window at next to none: past a quarter of the window, it is cleared and drawn whole.
    whole = 4 * cleared > window.area();
  }
  if (whole) {
    region.assign(1, window);
    clears.assign(1, window);
  }

  for (const PixelRect& r : clears) clear(gl.backend, r, surface.clear_color);
  if (!region.empty()) {
    runtime.draw_picture(whole ? std::nullopt : std::optional<std::span<const PixelRect>>(region));
    gl.flush();
    // Each pixel once: the layer is blended over the frame.
    view.composite(gl.backend, disjoint_union(intersections(region, picture.covered), {}));
  }
  if (!whole) tarnel::window::present_only(region);

  last_window_ = window;
  last_guest_ = std::move(shown);
  last_region_ = std::move(region);
  last_whole_ = whole;
}

}  // namespace quarvell
