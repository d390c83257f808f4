#pragma once

// The product's side of the window: its view, painted over the whole window every frame, the two
// input-capture rules, the clear colour, the height of its band at the top and how long one call
// into a guest may run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "orvale/color.h"
#include "pontrel/call_limit.h"
#include "tarnel/event.h"
#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/pixel_rect.h"

namespace quarvell {

// A rectangle of the window in physical pixels from its top left.
using PixelRect = tarnel::native::PixelRect;

// The picture of a view that keeps it in a layer of its own, as its last draw left it.
struct ViewPicture {
  // It was drawn anew everywhere (the first draw, a new window size): `changed` is the window.
  bool whole = false;
  // Where it changed in the last draw (none when the draw changed nothing); the rectangles do not
  // overlap.
  std::vector<PixelRect> changed;
  // Where it lies (the rectangles may overlap): elsewhere it is transparent.
  std::vector<PixelRect> covered;
};

// The product's document view as the shell drives it each frame: resize, input, update, draw.
// Sizes and positions are physical pixels.
class ProductView {
 public:
  ProductView() = default;
  ProductView(const ProductView&) = delete;
  ProductView& operator=(const ProductView&) = delete;
  virtual ~ProductView() = default;

  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual void update() = 0;
  virtual void draw_with_ctx_at(tarnel::graphics::RenderingBackend& gl, std::uint32_t x, std::uint32_t y) = 0;
  // A view that keeps its picture in a layer: `draw_with_ctx_at` then only brings the layer up to
  // date, `picture` tells what that changed, and `composite` lays the layer over the window's frame
  // within the given rectangles (which do not overlap), so that the frame loop redraws only the
  // parts of the window that changed. A view without a layer (the default) paints over the window
  // in `draw_with_ctx_at`, every frame.
  [[nodiscard]] virtual const ViewPicture* picture() const { return nullptr; }
  virtual void composite(tarnel::graphics::RenderingBackend& /*gl*/, std::span<const PixelRect> /*rects*/) {}
  [[nodiscard]] virtual bool is_animating() = 0;
  // The instant at which the view's picture next changes by itself (a focused field's caret
  // blink), for which the shell asks the window for a frame; none when nothing is due.
  [[nodiscard]] virtual std::optional<std::chrono::steady_clock::time_point> next_change_at() { return std::nullopt; }

  virtual void mouse_motion(float x, float y) = 0;
  virtual void mouse_button_down(tarnel::event::MouseButton button, float x, float y) = 0;
  virtual void mouse_button_up(tarnel::event::MouseButton button, float x, float y) = 0;
  virtual void mouse_wheel(float dx, float dy) = 0;
  virtual void key_down(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers, bool repeat) = 0;
  virtual void key_up(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers) = 0;
  virtual void char_event(char32_t character, tarnel::event::KeyMods modifiers) = 0;
  virtual void ime_event(tarnel::event::ImeEvent event) = 0;
  // Whether a control of the view has the keyboard focus for typing (a text field showing its
  // caret): the keyboard is the view's then, wherever the pointer is.
  [[nodiscard]] virtual bool has_keyboard_focus() { return false; }
  // A press went to the guest: the view's focused control loses the focus, as a page's does when
  // the user clicks into an embedded frame.
  virtual void focus_lost() {}
  // The pointer went to the guest, or out of the window: nothing of the view stays hovered, as a
  // page's hover goes when the pointer moves into an embedded frame or off the page.
  virtual void pointer_left() {}
};

// A product view that paints nothing, never animates and ignores all input: a stand-in product,
// or the base of a view that needs only some of the operations.
class InertProductView : public ProductView {
 public:
  void resize(std::uint32_t, std::uint32_t) override {}
  void update() override {}
  void draw_with_ctx_at(tarnel::graphics::RenderingBackend&, std::uint32_t, std::uint32_t) override {}
  [[nodiscard]] bool is_animating() override { return false; }

  void mouse_motion(float, float) override {}
  void mouse_button_down(tarnel::event::MouseButton, float, float) override {}
  void mouse_button_up(tarnel::event::MouseButton, float, float) override {}
  void mouse_wheel(float, float) override {}
  void key_down(tarnel::event::KeyCode, tarnel::event::KeyMods, bool) override {}
  void key_up(tarnel::event::KeyCode, tarnel::event::KeyMods) override {}
  void char_event(char32_t, tarnel::event::KeyMods) override {}
  void ime_event(tarnel::event::ImeEvent) override {}
};

// True where the product takes the pointer (logical pixels from the window's top left).
using PointerCapture = std::shared_ptr<const std::function<bool(float x, float y)>>;
// True while the product takes the keyboard whatever the pointer does.
using KeyboardCapture = std::shared_ptr<const std::function<bool()>>;

struct ProductSurface {
  std::unique_ptr<ProductView> view;
  PointerCapture pointer_capture;
  KeyboardCapture keyboard_capture;
  orvale::color::Color clear_color;
  float content_top = 0;  // logical pixels; the guest area starts below
  // A guest call that runs longer is stopped and the guest ended, so that the window stays usable.
  std::chrono::milliseconds guest_call_limit = pontrel::default_call_limit;
};

}  // namespace quarvell
