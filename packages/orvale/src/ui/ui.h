#pragma once

// The immediate-mode UI: windows with recorded draw commands, focus order, a modal, moving windows
// by their title bar, the UI's input state with key repeat, the default skin and the UI atlas.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvale/math.h"
#include "orvale/text/atlas.h"
#include "orvale/ui/draw_command.h"
#include "orvale/ui/render.h"
#include "orvale/ui/style.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale::ui {

enum class UiKey : std::uint8_t { Up, Down, Right, Left, Backspace, Delete, Enter, Tab, Home, End, Escape, A, Z, Y, C, V, X };

struct InputCharacter {
  std::variant<char32_t, UiKey> key;
  bool modifier_shift = false;
  bool modifier_ctrl = false;
  friend bool operator==(const InputCharacter&, const InputCharacter&) = default;
};

struct Input {
  math::Vec2 mouse_position;
  bool is_mouse_down = false;
  bool click_down = false;
  bool click_up = false;
  math::Vec2 mouse_wheel;
  bool modifier_ctrl = false;
  bool escape = false;
  bool enter = false;
  std::vector<InputCharacter> input_buffer;
};

struct KeyRepeat {
  std::optional<UiKey> this_frame;
  std::optional<UiKey> last_frame;
  std::optional<UiKey> repeating;
  float pressed_time = 0;

  // Whether a held key produces a character this frame: on its first frame, and every frame once
  // it has been held for more than half a second.
  [[nodiscard]] bool add_repeat_gap(UiKey key);
  // The end of a frame at `time`.
  void new_frame(float time);
};

// The system clipboard as the UI uses it.
class ClipboardObject {
 public:
  virtual ~ClipboardObject() = default;
  [[nodiscard]] virtual std::optional<std::string> get() = 0;
  virtual void set(const std::string& text) = 0;
};

struct Window {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> parent;
  math::Vec2 position;
  math::Vec2 size;
  float title_height = 0;
  bool movable = false;
  bool active = false;
  bool was_active = false;
  std::vector<DrawCommand> draw_commands;
  std::vector<std::uint64_t> childs;
  math::Vec2 cursor;  // where the next content goes, from the content origin
  float margin = 0;

  [[nodiscard]] math::Rect rect() const { return {position.x, position.y, size.x, size.y}; }
  [[nodiscard]] math::Rect title_rect() const { return {position.x, position.y, size.x, title_height}; }
  [[nodiscard]] math::Vec2 content_origin() const { return {position.x + margin, position.y + title_height + margin}; }
  [[nodiscard]] math::Rect content_rect() const;
};

struct WindowOptions {
  std::optional<std::uint64_t> parent{};
  float title_height = 0;
  bool movable = false;
};

class Ui {
 public:
  // Builds the UI atlas and font (glyphs 0 to 254 cached at 13 pixels), its solid white sprite
  // (id 0) and the default skin.
  Ui(tarnel::graphics::RenderingBackend& backend, float screen_width, float screen_height);

  // Opens window `id` for this frame, creating it at the given place the first time, and records
  // its frame (the window style's background, and the title bar when it has one).
  Window& begin_window(std::uint64_t id, math::Vec2 position, math::Vec2 size, const WindowOptions& options);

  void mouse_move(math::Vec2 position);
  void mouse_down(math::Vec2 position);
  void mouse_up();

  // The end of a frame: the next one starts with fresh input and empty windows.
  void new_frame(float frame_time);
  // Appends the draw lists of every window drawn this frame, back to front.
  void render(std::vector<DrawList>& lists);

  // Atlas texture coordinates of a sprite; nothing for an unknown one.
  [[nodiscard]] std::optional<math::Rect> sprite_uv(std::uint64_t sprite_id) const;

  Window root_window;
  std::map<std::uint64_t, Window> windows;
  std::vector<std::uint64_t> windows_focus_order;  // front first
  std::optional<Window> modal;
  struct Moving {
    std::uint64_t window;
    math::Vec2 grab_offset;
  };
  std::optional<Moving> moving;
  struct Dragging {
    std::uint64_t window;
    math::Vec2 grab_point;
  };
  std::optional<Dragging> dragging;
  std::uint64_t hovered_window = 0;
  Input input;
  KeyRepeat key_repeat;
  float time = 0;
  std::uint64_t frame = 0;
  Skin skin;
  std::vector<Skin> skin_stack;
  std::shared_ptr<text::atlas::SharedAtlas> atlas;
  std::shared_ptr<SharedFont> default_font;
  std::unique_ptr<ClipboardObject> clipboard;
  std::string clipboard_selection;

 private:
  void render_window(std::vector<DrawList>& lists, const Window& window, math::Vec2 offset) const;
  [[nodiscard]] Window& window_of(std::uint64_t id, const char* what);
};

// Sprite id of the UI atlas's solid white pixel.
inline constexpr std::uint64_t white_sprite = 0;

}  // namespace orvale::ui
