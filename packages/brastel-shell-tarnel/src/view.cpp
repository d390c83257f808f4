/*
 * Hosts one document in a window: it turns window input into document events, polls the document
 * in each `update` and tracks whether its picture may have changed. Pointer moves are stored and
 * sent by `update` or ahead of the next button or wheel event, while button, wheel, key and IME
 * events go to the document at once through `send_ui_event`, which marks the view damaged. The
 * redraw flag is shared with the shell provider, so a request from another thread becomes damage
 * in the next `update`. The caret's state is worked out from the time since `caret_blink_start_`.
 */
#include "brastel_shell_tarnel/view.h"

#include <utility>
#include <variant>

#include "brastel_dom/mutator/mutator.h"
#include "brastel_shell_tarnel/convert_events.h"
#include "brastel_shell_tarnel/tarnel_shell_provider.h"
#include "kestrin_common/utf8.h"

namespace brastel_shell_tarnel::view {
namespace {

namespace dom = brastel_traits::events;

// The caret shows for 530 ms, hides for 530 ms, and so on.
constexpr std::uint64_t caret_half_cycle_ms = 530;

// Whether the focused node is a text input (whose caret blinks).
bool has_focused_text_input(const brastel_dom::document::BaseDocument& document) {
  // The id may name a node the document no longer finds, and a node need not be an element; both
  // count as no text input.
  if (!document.focus_node_id) return false;
  const brastel_dom::node::Node* node = document.get_node(*document.focus_node_id);
  if (node == nullptr || node->element_data() == nullptr) return false;
  return node->element_data()->special_as<brastel_dom::node::special::TextInput>() != nullptr;
}

}  // namespace

BrastelView BrastelView::new_shared(std::unique_ptr<brastel_dom::document::Document> document,
                                    event::BrastelShellSender sender, event::BrastelShellReceiver receiver,
                                    tarnel::graphics::RenderingBackend& backend, std::uint32_t width,
                                    std::uint32_t height, ViewEnvironment environment) {
  auto renderer =
      ambrel_quennor::window_renderer::QuennorWindowRenderer::new_active_shared(backend, width, height, environment.metrics);
  // One flag with two holders: the provider sets it, the view takes it in `update`.
  auto redraw_flag = std::make_shared<std::atomic<bool>>(false);
  const brastel_dom::document::DocumentViewport viewport{width, height, environment.metrics.dpi_scale(), 1.0f,
                                                         brastel_dom::document::ColorScheme::Light};
  {
    // The scope releases the guard before the document is moved into the view.
    const auto guard = document->inner_mut();
    guard->set_viewport(viewport);
    guard->set_shell_provider(std::make_shared<TarnelShellProvider>(redraw_flag));
  }
  return BrastelView(std::move(document), std::move(renderer), std::move(sender), std::move(receiver),
                     std::move(redraw_flag), std::move(environment), width, height);
}

BrastelView::BrastelView(std::unique_ptr<brastel_dom::document::Document> document,
                         ambrel_quennor::window_renderer::QuennorWindowRenderer renderer,
                         event::BrastelShellSender sender, event::BrastelShellReceiver receiver,
                         std::shared_ptr<std::atomic<bool>> redraw_flag, ViewEnvironment environment,
                         std::uint32_t width, std::uint32_t height)
    : doc_(std::move(document)),
      renderer_(std::move(renderer)),
      event_sender_(std::move(sender)),
      event_receiver_(std::move(receiver)),
      redraw_flag_(std::move(redraw_flag)),
      environment_(std::move(environment)),
      width_(width),
      height_(height) {
  // Read from the member, since the `environment` parameter has already been moved from.
  start_time_ = environment_.now();
  caret_blink_start_ = environment_.now();
}

// The moved-from view has a null document, so it may only be destroyed.
BrastelView::BrastelView(BrastelView&&) noexcept = default;

// Left to themselves the members would go in reverse order of declaration, the document last; the
// explicit resets put it first, while the renderer still exists.
BrastelView::~BrastelView() {
  doc_.reset();
  renderer_.reset();
  event_sender_.reset();
  event_receiver_.reset();
  redraw_flag_.reset();
}

// --- Per frame ---

void BrastelView::update() {
  if (event_receiver_) {
    // Empties the channel, so several queued polls are all handled within one frame.
    while (std::optional<event::BrastelShellEvent> message = event_receiver_->try_recv()) {
      if (std::holds_alternative<event::BrastelShellEvent::Poll>(message->value)) damaged_ |= doc_->poll(nullptr);
      // RequestRedraw needs nothing more; a Custom payload is released unread.
      // GCC 12 at -O3 wrongly warns that the message's std::shared_ptr may be destroyed uninitialized
      // where each turn of the loop ends: the optional holds a message there or nothing.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    }
#pragma GCC diagnostic pop
  }
  // The move goes first: it records the current scroll generation, so the hover refresh after it
  // is sent only if handling the move scrolled the document again.
  flush_pending_pointer_move();
  follow_scroll_with_hover();
  // `|=` does not short-circuit, so the document is polled even when damage is already known.
  damaged_ |= doc_->poll(nullptr);
  // A pending redraw request is consumed here; it only counts as damage for whoever asks.
  damaged_ |= redraw_flag_->exchange(false, std::memory_order_acq_rel);
  // Runs last so that it sees the focus as this frame's events and polls left it.
  blink_caret();
}

bool BrastelView::take_damage() noexcept { return std::exchange(damaged_, false); }

void BrastelView::set_render_target(std::optional<tarnel::graphics::RenderPassId> pass, bool kept) {
  if (renderer_) renderer_->set_target(pass, kept);
}

void BrastelView::send_ui_event(brastel_traits::events::UiEvent event) {
  // Set without asking whether the event changed anything; an unneeded repaint is accepted.
  damaged_ = true;
  doc_->handle_ui_event(std::move(event));
}

void BrastelView::blink_caret() {
  bool focused = false;
  {
    // This guard ends with the scope, before `inner_mut` is called below.
    const auto guard = doc_->inner();
    focused = has_focused_text_input(*guard);
  }
  if (!focused) return;
  const auto elapsed = environment_.now() - caret_blink_start_;
  // A clock reading before the cycle's start counts as 0, which keeps a negative count from
  // becoming a huge unsigned one.
  const auto whole_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  // Even half cycles show the caret: 529 ms gives 0, shown; 530 ms gives 1, hidden; 1060 ms gives
  // 2, shown again.
  const bool visible = (whole_ms / caret_half_cycle_ms) % 2 == 0;
  const auto guard = doc_->inner_mut();
  // Damage is recorded only on a change, so a steady caret costs no repaint.
  if (guard->caret_visible != visible) {
    guard->caret_visible = visible;
    damaged_ = true;
  }
}

std::optional<std::chrono::steady_clock::time_point> BrastelView::next_caret_change() const {
  {
    const auto guard = doc_->inner();
    if (!has_focused_text_input(*guard)) return std::nullopt;
  }
  constexpr std::chrono::milliseconds half_cycle(caret_half_cycle_ms);
  const auto elapsed = environment_.now() - caret_blink_start_;
  // Whole half cycles gone by, rounded down. At 600 ms this is 1, so the result is the start plus
  // 1060 ms; at exactly 530 ms it is also 1, which keeps the result later than the time just read.
  const auto halves = elapsed.count() < 0 ? 0 : elapsed / half_cycle;
  return caret_blink_start_ + (halves + 1) * half_cycle;
}

// `blink_caret` measures from this start, so frequent calls, as during typing or dragging, keep
// the caret shown.
void BrastelView::reset_caret_blink() {
  caret_blink_start_ = environment_.now();
  const auto guard = doc_->inner_mut();
  if (!guard->caret_visible) {
    guard->caret_visible = true;
    damaged_ = true;
  }
}

void BrastelView::resize(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  const auto guard = doc_->inner_mut();
  // A copy to compare with at the end: the shell calls this every frame, and an unchanged size and
  // scale must not count as damage.
  const brastel_dom::document::DocumentViewport before = guard->viewport;
  {
    auto edit = guard->viewport_mut();
    edit->width = width;
    edit->height = height;
  }
  {
    auto edit = guard->viewport_mut();
    // The scale is read again on each call, so a changed DPI scale is picked up even when the size
    // stays the same.
    edit->scale = environment_.metrics.dpi_scale();
  }
  if (guard->viewport != before) damaged_ = true;
}

bool BrastelView::is_animating() const {
  const auto guard = doc_->inner();
  // A scroll not yet followed asks for one more frame, in which `update` sends the hover refresh.
  return guard->is_animating() || (pointer_inside_ && guard->scroll_generation != hover_scroll_generation_);
}

bool BrastelView::has_text_focus() const { return has_focused_text_input(*doc_->inner()); }

// --- Input ---

std::pair<float, float> BrastelView::to_css(float x, float y) const {
  const float d = environment_.metrics.dpi_scale();
  // At scale 2, physical (300, 100) becomes (150, 50). A scale that is not positive leaves the
  // position as it is instead of dividing by it.
  if (d > 0.0f) return {x / d, y / d};
  return {x, y};
}

// Built from the view's stored state, so position, modifiers and `buttons_` must be up to date
// before the call. Page, screen and client positions are all the same point.
dom::BrastelPointerEvent BrastelView::pointer_event(std::uint8_t button) const {
  dom::BrastelPointerEvent event;
  event.id.kind = dom::BrastelPointerId::Kind::Mouse;
  event.page_x = event.screen_x = event.client_x = pointer_position_.first;
  event.page_y = event.screen_y = event.client_y = pointer_position_.second;
  // Pointer input brings no modifiers of its own; these are from the latest key or text event.
  event.modifiers = convert_events::convert_modifiers(last_modifiers_);
  event.is_primary = true;
  event.button = button;
  event.buttons = buttons_;
  return event;
}

std::uint64_t BrastelView::scroll_generation() const { return doc_->inner()->scroll_generation; }

void BrastelView::flush_pending_pointer_move() {
  if (!pending_pointer_move_) return;
  // Cleared before sending, so one stored move is sent once, however many motions it stands for.
  pending_pointer_move_ = false;
  // A drag keeps the caret shown; a plain hover leaves the blink alone.
  if (buttons_ != 0) reset_caret_blink();
  hover_scroll_generation_ = scroll_generation();
  send_ui_event(dom::ui::PointerMove{pointer_event(0)});
}

void BrastelView::follow_scroll_with_hover() {
  const std::uint64_t generation = scroll_generation();
  if (generation == hover_scroll_generation_) return;
  // Recorded even with the pointer outside, so an old scroll is not taken for a new one later.
  hover_scroll_generation_ = generation;
  if (pointer_inside_) send_ui_event(dom::ui::HoverRefresh{pointer_event(0)});
}

void BrastelView::mouse_motion(float x, float y) {
  // A later motion overwrites the position, so the document sees only the latest one when the move
  // is sent.
  pointer_position_ = to_css(x, y);
  pending_pointer_move_ = true;
  pointer_inside_ = true;
}

void BrastelView::pointer_left() {
  // A move sent after the leave would set the hover again, so it is dropped.
  pending_pointer_move_ = false;
  // A second leave in a row sends nothing.
  if (!std::exchange(pointer_inside_, false)) return;
  send_ui_event(dom::ui::PointerLeft{pointer_event(0)});
}

void BrastelView::button_event(tarnel::event::MouseButton button, float x, float y, bool down) {
  if (down) reset_caret_blink();
  pointer_position_ = to_css(x, y);
  pointer_inside_ = true;
  // A stored move goes out ahead of the button, already with the button's position: after a motion
  // to (10, 10) and a press at (12, 10), both events say (12, 10) at scale 1.
  flush_pending_pointer_move();
  hover_scroll_generation_ = scroll_generation();
  const convert_events::DocumentButton mapped = convert_events::convert_button(button);
  if (down) {
    // The bit is set before a press is sent and cleared before a release is sent, so `buttons`
    // shows the state after the change. Left then right held gives 1 | 2 = 3; releasing left
    // leaves 2.
    buttons_ |= mapped.held_bit;
    send_ui_event(dom::ui::PointerDown{pointer_event(mapped.button)});
  } else {
    buttons_ &= static_cast<std::uint8_t>(~mapped.held_bit);
    send_ui_event(dom::ui::PointerUp{pointer_event(mapped.button)});
  }
}

void BrastelView::mouse_button_down(tarnel::event::MouseButton button, float x, float y) {
  button_event(button, x, y, true);
}

void BrastelView::mouse_button_up(tarnel::event::MouseButton button, float x, float y) {
  button_event(button, x, y, false);
}

void BrastelView::mouse_wheel(float dx, float dy) {
  // The wheel has no position of its own, so the document first learns where the pointer is. The
  // scroll generation is not recorded here, which lets `update` refresh the hover after the
  // scroll.
  flush_pending_pointer_move();
  dom::BrastelWheelEvent event;
  event.delta = {dom::BrastelWheelDelta::Kind::Pixels, static_cast<double>(dx), static_cast<double>(dy)};
  event.page_x = event.screen_x = event.client_x = pointer_position_.first;
  event.page_y = event.screen_y = event.client_y = pointer_position_.second;
  event.modifiers = convert_events::convert_modifiers(last_modifiers_);
  event.buttons = buttons_;
  send_ui_event(dom::ui::Wheel{event});
}

void BrastelView::key_down(tarnel::event::KeyCode key, tarnel::event::KeyMods mods, bool repeat) {
  reset_caret_blink();
  // Kept for later pointer and wheel events as well.
  last_modifiers_ = mods;
  send_ui_event(
      dom::ui::KeyDown{convert_events::create_key_event(static_cast<std::uint16_t>(key), mods, dom::KeyState::Pressed, repeat)});
}

void BrastelView::key_up(tarnel::event::KeyCode key, tarnel::event::KeyMods mods) {
  last_modifiers_ = mods;
  send_ui_event(
      dom::ui::KeyUp{convert_events::create_key_event(static_cast<std::uint16_t>(key), mods, dom::KeyState::Released, false)});
}

// Goes through `text_event`, so a single character passes the same filter as longer text.
void BrastelView::char_event(char32_t character, tarnel::event::KeyMods mods) {
  std::string text;
  kestrin_common::append_utf8(text, character);
  text_event(text, mods);
}

void BrastelView::text_event(const std::string& text, tarnel::event::KeyMods mods) {
  last_modifiers_ = mods;
  // Control characters and shortcuts stop here, but their modifiers have already been recorded.
  if (!convert_events::is_typed_text(text, mods)) return;
  reset_caret_blink();
  send_ui_event(dom::ui::Ime{dom::ime::Commit{text}});
}

void BrastelView::ime_event(const tarnel::event::ImeEvent& event) {
  reset_caret_blink();
  dom::BrastelImeEvent converted = std::visit(
      [](const auto& e) -> dom::BrastelImeEvent {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, tarnel::event::ImeEvent::Enabled>) {
          return dom::ime::Enabled{};
        } else if constexpr (std::is_same_v<E, tarnel::event::ImeEvent::Disabled>) {
          return dom::ime::Disabled{};
        } else if constexpr (std::is_same_v<E, tarnel::event::ImeEvent::Preedit>) {
          return dom::ime::Preedit{e.text, e.cursor};
        } else {
          // Takes whichever alternative is left, which must have a `text` member.
          return dom::ime::Commit{e.text};
        }
      },
      event.value);
  send_ui_event(dom::ui::Ime{std::move(converted)});
}

void BrastelView::focus_lost() { send_ui_event(dom::ui::FocusLost{}); }

}  // namespace brastel_shell_tarnel::view
