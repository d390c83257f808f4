#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// The window-layer values and requests the guest runtime uses: the cursor icons, the input-method
// events and the five window requests of the guest ABI. Until the window layer offers them, they
// are declared here with the window layer's names; the requests go to whatever handler the
// application installs (none: they are dropped).
namespace pontrel::window_link {

enum class CursorIcon : std::uint8_t {
  Default = 0,
  Help = 1,
  Pointer = 2,
  Wait = 3,
  Crosshair = 4,
  Text = 5,
  Move = 6,
  NotAllowed = 7,
  EWResize = 8,
  NSResize = 9,
  NESWResize = 10,
  NWSEResize = 11,
};

// An input-method event, handed over to the receiver.
struct ImeEvent {
  // Text input through the input method was switched on.
  struct Enabled {};
  // It was switched off.
  struct Disabled {};
  // The composition text changed; an empty text with no cursor ends the composition.
  struct Preedit {
    std::string text;
    // Byte offsets into the UTF-8 text.
    std::optional<std::pair<std::size_t, std::size_t>> cursor;
  };
  // Text to insert.
  struct Commit {
    std::string text;
  };

  std::variant<Enabled, Disabled, Preedit, Commit> value;
};

class WindowRequests {
 public:
  virtual ~WindowRequests() = default;
  virtual void show_mouse(bool shown) = 0;
  virtual void set_mouse_cursor(CursorIcon icon) = 0;
  virtual void set_ime_enabled(bool enabled) = 0;
  virtual void set_ime_cursor_area(float x, float y, float width, float height) = 0;
  // Whether the system clipboard accepted the text.
  virtual bool clipboard_set(std::string_view text) = 0;
};

// Installs the handler of the requests (not owned; nullptr drops them). Main thread only.
void install(WindowRequests* requests);

void show_mouse(bool shown);
void set_mouse_cursor(CursorIcon icon);
void set_ime_enabled(bool enabled);
void set_ime_cursor_area(float x, float y, float width, float height);
[[nodiscard]] bool clipboard_set(std::string_view text);

}  // namespace pontrel::window_link
