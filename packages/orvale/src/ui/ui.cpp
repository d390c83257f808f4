/*
 * Keeps the windows, their stacking order and the input state, and turns a frame's recorded
 * commands into draw lists. new_frame clears the last frame's commands and events, begin_window
 * then marks windows active and records their backgrounds, and render must run before the next
 * new_frame empties the commands. The front of windows_focus_order is the topmost window: mouse
 * handling searches from the front and render draws from the back. Child windows are left out of
 * that order and are reached through their parent's childs.
 */
#include "orvale/ui/ui.h"

#include <algorithm>

#include "kestrin_common/fatal.h"
#include "orvale/window.h"
#include "tarnel/window.h"

namespace orvale::ui {

using kestrin_common::fatal;

namespace {

class WindowClipboard final : public ClipboardObject {
 public:
  std::optional<std::string> get() override { return tarnel::window::clipboard_get(); }
  // The UI's copy has no way to say that it failed.
  void set(const std::string& text) override { (void)tarnel::window::clipboard_set(text); }
};

constexpr std::uint16_t ui_glyph_size = 13;

// A sprite's rectangle in texture coordinates of the atlas.
std::optional<math::Rect> uv_in(const text::atlas::Atlas& atlas, std::uint64_t sprite_id) {
  // Callers hold the atlas lock, which is why begin_window uses this function and not sprite_uv,
  // which locks by itself.
  const auto rect = atlas.get(text::atlas::SpriteKey::id(sprite_id));
  if (!rect) return std::nullopt;
  const auto width = static_cast<float>(atlas.pixels().width);
  const auto height = static_cast<float>(atlas.pixels().height);
  // A sprite 16 wide at x = 32 in an atlas 512 wide gets x = 0.0625 and w = 0.03125. The result
  // depends on the atlas size at the time of the call.
  return math::Rect{rect->x / width, rect->y / height, rect->w / width, rect->h / height};
}

}  // namespace

// Answers true in the first frame a key is reported, then false until new_frame has seen it held
// for more than half a second, then true in each frame. The key must be reported every frame while
// held, since new_frame forgets it.
bool KeyRepeat::add_repeat_gap(UiKey key) {
  this_frame = key;
  return last_frame != key || repeating == key;
}

void KeyRepeat::new_frame(float time) {
  if (this_frame != last_frame) {
    last_frame = this_frame;
    pressed_time = time;
    repeating.reset();
  } else if (time - pressed_time > 0.5f) {
    repeating = this_frame;
  }
  this_frame.reset();
}

math::Rect Window::content_rect() const {
  const math::Vec2 origin = content_origin();
  // A 200 x 100 window with a title of 14 and a margin of 2 has 196 x 82 left for content; a
  // window too small for its borders gets zero, not a negative size.
  return {origin.x, origin.y, std::max(0.0f, size.x - 2 * margin), std::max(0.0f, size.y - title_height - 2 * margin)};
}

Ui::Ui(tarnel::graphics::RenderingBackend& backend, float screen_width, float screen_height)
    : atlas(std::make_shared<text::atlas::SharedAtlas>(backend, tarnel::graphics::FilterMode::Nearest)),
      clipboard(std::make_unique<WindowClipboard>()) {
  auto font = text::Font::load_from_bytes(atlas, text::builtin_font_bytes());
  if (!font) fatal("the UI's built-in font does not load: " + error::to_string(font.error()));
  for (char32_t character = 0; character < 255; ++character) font->cache_glyph(character, ui_glyph_size);
  {
    // The block releases the lock before Skin::new_, whose builds take it themselves.
    const std::lock_guard guard(atlas->lock);
    atlas->atlas.cache_sprite(text::atlas::SpriteKey::id(white_sprite),
                              texture::Image::gen_image_color(1, 1, color::WHITE));
  }
  default_font = std::make_shared<SharedFont>(std::move(*font));
  skin = Skin::new_(atlas, default_font);
  root_window.size = {screen_width, screen_height};
}

std::optional<math::Rect> Ui::sprite_uv(std::uint64_t sprite_id) const {
  const std::lock_guard guard(atlas->lock);
  return uv_in(atlas->atlas, sprite_id);
}

Window& Ui::window_of(std::uint64_t id, const char* what) {
  const auto found = windows.find(id);
  if (found == windows.end()) fatal(std::string(what) + " names window " + std::to_string(id) + ", which does not exist");
  return found->second;
}

// Call this once per frame for a window that should stay visible; a second call would record the
// background and the child entry again. Position, size and options count only at creation, so
// later calls leave a window where the user has moved it.
Window& Ui::begin_window(std::uint64_t id, math::Vec2 position, math::Vec2 size, const WindowOptions& options) {
  auto [found, created] = windows.try_emplace(id);
  Window& window = found->second;
  if (created) {
    window.id = id;
    window.parent = options.parent;
    window.position = position;
    window.size = size;
    window.title_height = options.title_height;
    window.movable = options.movable;
    window.margin = skin.margin;
    if (!options.parent) windows_focus_order.insert(windows_focus_order.begin(), id);
  }
  if (window.parent) {
    if (const auto parent = windows.find(*window.parent); parent != windows.end()) parent->second.childs.push_back(id);
  }
  window.active = true;

  const std::lock_guard guard(atlas->lock);
  const Style& style = skin.window_style;
  if (const auto uv = style.background ? uv_in(atlas->atlas, *style.background) : std::nullopt) {
    const RectOffset margin = style.background_margin.value_or(RectOffset{});
    const auto width = static_cast<float>(atlas->atlas.pixels().width);
    const auto height = static_cast<float>(atlas->atlas.pixels().height);
    // The margin is in atlas pixels, so the sides are divided by the atlas width and bottom and
    // top by its height.
    const RectOffset texture_margin{margin.left / width, margin.right / width, margin.bottom / height,
                                    margin.top / height};
    window.draw_commands.push_back({DrawSprite{margin, texture_margin, window.rect(), *uv, color::WHITE}});
  }
  if (window.title_height > 0) {
    // The title bar samples the white sprite so that it can share the atlas list with the
    // background.
    if (const auto white = uv_in(atlas->atlas, white_sprite)) {
      window.draw_commands.push_back(
          {DrawRect{window.title_rect(), *white, skin.window_titlebar_style.color, std::nullopt}});
    }
  }
  return window;
}

void Ui::mouse_move(math::Vec2 position) {
  hovered_window = 0;
  for (const std::uint64_t id : windows_focus_order) {
    const Window& window = window_of(id, "the focus order");
    // was_active is tested because windows may not have been begun yet in the current frame. The
    // first hit is the topmost one, and a modal under the mouse overrides it below.
    if (!window.parent && window.was_active && window.rect().contains(position)) {
      hovered_window = id;
      break;
    }
  }
  if (modal && (modal->active || modal->was_active) && modal->rect().contains(position)) hovered_window = modal->id;
  input.mouse_position = position;
  if (moving) {
    Window& window = window_of(moving->window, "the moved window");
    // Grabbing a window at (100, 50) from the point (110, 55) stores the offset (10, 5); moving
    // the mouse to (200, 80) then puts the window at (190, 75).
    window.position = {position.x - moving->grab_offset.x, position.y - moving->grab_offset.y};
  }
}

void Ui::mouse_down(math::Vec2 position) {
  input.is_mouse_down = true;
  input.click_down = true;
  input.mouse_position = position;
  // A click on the modal must not raise or move a window beneath it.
  if (modal && modal->was_active && modal->rect().contains(position)) return;
  for (auto it = windows_focus_order.begin(); it != windows_focus_order.end(); ++it) {
    const std::uint64_t id = *it;
    const Window& window = window_of(id, "the focus order");
    if (window.parent || !window.was_active || !window.rect().contains(position)) continue;
    if (window.movable && window.title_rect().contains(position)) {
      moving = Moving{id, {position.x - window.position.x, position.y - window.position.y}};
    }
    // Clicking 7 in the order 3, 7, 5 gives 7, 3, 5. The erase invalidates the iterator, so the id
    // was copied beforehand and the loop ends right after.
    windows_focus_order.erase(it);
    windows_focus_order.insert(windows_focus_order.begin(), id);
    break;
  }
}

void Ui::mouse_up() {
  input.is_mouse_down = false;
  input.click_up = true;
  moving.reset();
}

void Ui::new_frame(float frame_time) {
  root_window.size = {window::screen_width(), window::screen_height()};
  root_window.margin = 0;
  root_window.cursor = {};
  root_window.draw_commands.clear();
  root_window.childs.clear();

  // Clicks, keys and text last until the next new_frame; is_mouse_down is a state and stays until
  // mouse_up.
  input.click_down = false;
  input.click_up = false;
  input.modifier_ctrl = false;
  input.escape = false;
  input.enter = false;
  input.mouse_wheel = {};
  input.input_buffer.clear();
  frame += 1;
  time += frame_time;

  key_repeat.new_frame(time);

  const auto next = [](Window& window) {
    window.draw_commands.clear();
    window.childs.clear();
    window.cursor = {};
    // A window that is not begun again keeps its entry, position and place in the order, but drops
    // out of drawing and hit tests. A new top-level window is first drawn in its second
    // consecutive frame, once this flag is set.
    window.was_active = window.active;
    window.active = false;
  };
  for (auto& [id, window] : windows) next(window);
  if (modal) next(*modal);
}

void Ui::render_window(std::vector<DrawList>& lists, const Window& window, math::Vec2 offset) const {
  for (const DrawCommand& command : window.draw_commands) render_command(lists, command.offset(offset.x, offset.y));
  const math::Rect content = window.content_rect();
  for (const std::uint64_t child_id : window.childs) {
    const auto child = windows.find(child_id);
    // Both rectangles are unshifted, so the offset does not affect which children are drawn.
    if (child != windows.end() && child->second.rect().overlaps(content)) render_window(lists, child->second, offset);
  }
}

void Ui::render(std::vector<DrawList>& lists) {
  render_window(lists, root_window, {});
  for (auto it = windows_focus_order.rbegin(); it != windows_focus_order.rend(); ++it) {
    const Window& window = window_of(*it, "the focus order");
    if (window.was_active) render_window(lists, window, {});
  }
  if (modal && modal->was_active) render_window(lists, *modal, {});
  if (dragging) {
    const Window& window = window_of(dragging->window, "the dragged window");
    // The dragged window is drawn again on top of everything, shifted by the distance from the
    // grab point to the mouse; its stored position does not change.
    render_window(lists, window,
                  {input.mouse_position.x - dragging->grab_point.x, input.mouse_position.y - dragging->grab_point.y});
  }
}

}  // namespace orvale::ui
