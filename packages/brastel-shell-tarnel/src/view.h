#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ambrel_quennor/window_renderer.h"
#include "brastel_dom/document/document.h"
#include "brastel_shell_tarnel/event.h"
#include "quennor/renderer.h"
#include "tarnel/event.h"
#include "tarnel/graphics/rendering_backend.h"

namespace brastel_shell_tarnel::view {

// What a view reads of the world around it: the window's size and DPI scale, and the monotonic
// clock. The defaults are the window layer's window and the steady clock; tests and offscreen
// targets give their own.
struct ViewEnvironment {
  quennor::nvgimpl::WindowMetrics metrics = quennor::nvgimpl::window_metrics();
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// One document hosted in the window. The shell calls it once per frame, in this order: `resize`,
// the input operations, `update`, `draw_with_ctx_at`, and `is_animating` when it decides whether to
// ask for another frame. Main thread only; the document's shell provider may ask for a redraw from
// any thread.
//
//   auto view = BrastelView::new_shared(std::move(document), std::move(sender), std::move(receiver),
//                                       backend, width, height);
//   view.mouse_button_down(tarnel::event::MouseButton::Left, x, y);   // physical pixels
//   view.update();
//   view.draw_with_ctx_at(backend, 0, 0);
class BrastelView {
 public:
  // Creates the window renderer, gives the document its viewport (the window's size and DPI scale,
  // zoom 1, light scheme) and a shell provider on the window.
  [[nodiscard]] static BrastelView new_shared(std::unique_ptr<brastel_dom::document::Document> document,
                                              event::BrastelShellSender sender, event::BrastelShellReceiver receiver,
                                              tarnel::graphics::RenderingBackend& backend, std::uint32_t width,
                                              std::uint32_t height, ViewEnvironment environment = {});
  BrastelView(BrastelView&&) noexcept;
  BrastelView& operator=(BrastelView&&) = delete;
  // Releases the document (with its shell provider), then the renderer, then the channel ends. The
  // window's GL context must be current.
  ~BrastelView();

  // Per frame: drains the channel (Poll polls the document), sends the coalesced pointer move (or,
  // after a scroll under the resting pointer, the hover update), polls the document, takes the
  // redraw flag and runs the caret blink.
  void update();
  // Resolves the document's style and layout and paints it, its origin at (x, y) physical pixels.
  // With KESTRIN_BRASTEL_DRAW_LOG set (to anything) it prints one "[brastel-draw]" line.
  void draw_with_ctx_at(tarnel::graphics::RenderingBackend& backend, std::uint32_t x, std::uint32_t y);
  // The window's size in physical pixels; applied to the document every call.
  void resize(std::uint32_t width, std::uint32_t height);
  // Whether the document animates, or a scroll under the resting pointer still waits for the
  // hover to follow (in the next `update`).
  [[nodiscard]] bool is_animating() const;
  // Whether the document's picture may have changed since the last call: input sent to it, a poll
  // that did work, a redraw request, a caret blink or a new viewport; true before the first call.
  // A document that animates changes without any of these, so ask `is_animating` as well.
  [[nodiscard]] bool take_damage() noexcept;
  // For a change made to the document from outside the view.
  void mark_damaged() noexcept { damaged_ = true; }
  // Where `draw_with_ctx_at` paints: an offscreen pass the size of the window, with a stencil, or
  // the window (none, the default). A kept pass holds the document's picture between draws, and
  // each draw paints only where the picture changed (see
  // ambrel_quennor::window_renderer::QuennorWindowRenderer::set_target); `kept_frame` says where.
  void set_render_target(std::optional<tarnel::graphics::RenderPassId> pass, bool kept = false);
  [[nodiscard]] const quennor::nvgimpl::KeptFrame& kept_frame() const { return renderer_->kept_frame(); }
  // Shows the caret and starts a new blink cycle.
  void reset_caret_blink();
  // While a text input has focus, the instant at which its caret next shows or hides: an idle
  // window must draw a frame then for the blink to be seen. None without a focused text input.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_caret_change() const;
  // Sends the stored pointer move, if there is one.
  void flush_pending_pointer_move();

  // --- Input (window events, positions in physical pixels) ---
  void mouse_motion(float x, float y);
  void mouse_button_down(tarnel::event::MouseButton button, float x, float y);
  void mouse_button_up(tarnel::event::MouseButton button, float x, float y);
  void mouse_wheel(float dx, float dy);
  void key_down(tarnel::event::KeyCode key, tarnel::event::KeyMods mods, bool repeat);
  void key_up(tarnel::event::KeyCode key, tarnel::event::KeyMods mods);
  void char_event(char32_t character, tarnel::event::KeyMods mods);
  // Typed text reaches the document as an IME commit (not with the key events).
  void text_event(const std::string& text, tarnel::event::KeyMods mods);
  void ime_event(const tarnel::event::ImeEvent& event);
  // The keyboard focus went outside the document (a press in the area of a guest the window shows
  // beside it): the focused element is blurred.
  void focus_lost();
  // The pointer went outside the document (into the area of a guest the window shows beside it,
  // or out of the window): nothing stays hovered, until the pointer comes back.
  void pointer_left();
  // Whether a text input has the focus (and shows its caret): keys and typed text are for it.
  [[nodiscard]] bool has_text_focus() const;

  [[nodiscard]] brastel_dom::document::Document& document() noexcept { return *doc_; }
  // The latest pointer position in CSS pixels, and the held buttons in the document's bits.
  [[nodiscard]] std::pair<float, float> pointer_position() const noexcept { return pointer_position_; }
  [[nodiscard]] std::uint8_t buttons() const noexcept { return buttons_; }
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> size() const noexcept { return {width_, height_}; }

 private:
  BrastelView(std::unique_ptr<brastel_dom::document::Document> document,
              ambrel_quennor::window_renderer::QuennorWindowRenderer renderer, event::BrastelShellSender sender,
              event::BrastelShellReceiver receiver, std::shared_ptr<std::atomic<bool>> redraw_flag,
              ViewEnvironment environment, std::uint32_t width, std::uint32_t height);

  [[nodiscard]] std::pair<float, float> to_css(float x, float y) const;
  [[nodiscard]] brastel_traits::events::BrastelPointerEvent pointer_event(std::uint8_t button) const;
  void button_event(tarnel::event::MouseButton button, float x, float y, bool down);
  void blink_caret();
  void send_ui_event(brastel_traits::events::UiEvent event);
  // After a scroll since the pointer's last event, the hover follows what now lies under it.
  void follow_scroll_with_hover();
  [[nodiscard]] std::uint64_t scroll_generation() const;

  std::unique_ptr<brastel_dom::document::Document> doc_;
  std::optional<ambrel_quennor::window_renderer::QuennorWindowRenderer> renderer_;
  std::optional<event::BrastelShellSender> event_sender_;
  std::optional<event::BrastelShellReceiver> event_receiver_;
  std::shared_ptr<std::atomic<bool>> redraw_flag_;
  ViewEnvironment environment_;
  std::chrono::steady_clock::time_point start_time_;
  std::chrono::steady_clock::time_point caret_blink_start_;
  tarnel::event::KeyMods last_modifiers_;
  std::pair<float, float> pointer_position_{0.0f, 0.0f};
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool pending_pointer_move_ = false;
  // Whether the pointer is over the document (it has moved or pressed here and not left since), and
  // the document's scroll generation when its hover was last set at the pointer.
  bool pointer_inside_ = false;
  std::uint64_t hover_scroll_generation_ = 0;
  std::uint8_t buttons_ = 0;
  bool damaged_ = true;
};

}  // namespace brastel_shell_tarnel::view
