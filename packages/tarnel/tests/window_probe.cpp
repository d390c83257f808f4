// A window for the window tests: runs the window layer with a handler that prints every event it
// receives as one line on standard output, and takes commands on standard input. It draws
// through the rendering back end the window layer selects. Commands that
// change the window are sent from the reading thread (window requests from another thread);
// commands that need the main thread run in the next `update`.

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tarnel/conf.h"
#include "tarnel/event.h"
#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/native/macos.h"
#include "tarnel/window.h"

namespace {

using namespace tarnel;
using event::ImeEvent;
using event::KeyCode;
using event::KeyMods;
using event::MouseButton;

// Both the main thread and the reading thread print; the lock keeps their lines whole.
std::mutex output_lock;

// Flushes each line, since standard output to a pipe or file is otherwise held back in a buffer
// and a waiting reader would see nothing.
void say(const std::string& line) {
  const std::lock_guard guard(output_lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One digit each for shift, ctrl, alt and logo in that order: ctrl alone gives "mods=0100".
std::string mods_text(KeyMods mods) {
  std::string text = "mods=";
  for (const bool flag : {mods.shift, mods.ctrl, mods.alt, mods.logo}) text += flag ? '1' : '0';
  return text;
}

// `to_chars` writes the shortest text that reads back as the same float, whatever the locale:
// 800.0f gives "800" and 0.5f gives "0.5". It adds no terminator, hence the explicit end.
std::string number(float value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Text in quotes with control characters escaped.
std::string escaped(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Without the cast, UTF-8 bytes from 128 up would be negative where `char` is signed and would
    // be escaped too. A newline becomes \x0a, which keeps one event on one line.
    if (static_cast<unsigned char>(c) < 32) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// 32-bit FNV-1a, wrapping on overflow. It lets long clipboard texts be compared without printing
// them; an empty text gives the start value 2166136261.
std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// What the reading thread and the handler share. `lock` guards only the queue; `cancel_quit` is
// atomic because one thread stores it while the other reads it in `quit_requested_event`.
struct Shared {
  std::mutex lock;
  std::deque<std::string> main_thread_commands;
  std::atomic<bool> cancel_quit{false};
};

class ProbeHandler final : public event::EventHandler {
 public:
  // Prints the view's id, or 0 when there is no view, and then the size, as in "ready 0 800x600".
  explicit ProbeHandler(Shared& shared) : shared_(shared), backend_(window::new_rendering_backend()) {
    const auto [width, height] = window::screen_size();
    const auto view = window::apple_view();
    say("ready " + std::to_string(view ? view->id : 0) + " " + number(width) + "x" + number(height));
  }
  ~ProbeHandler() override { say("handler destroyed"); }

  void update() override {
    std::deque<std::string> commands;
    {
      // Takes the whole queue under the lock and runs it after release, so a slow clipboard
      // command does not hold up the reading thread. A command that arrives meanwhile stays queued
      // for the next update.
      const std::lock_guard guard(shared_.lock);
      commands.swap(shared_.main_thread_commands);
    }
    for (const std::string& command : commands) run(command);
  }

  void draw() override {
    // Components are given as 0 to 255 and scaled to 0 to 1, so 51 becomes 0.2.
    backend_->begin_default_pass(
        graphics::PassAction::clear_color(colour_[0] / 255.0f, colour_[1] / 255.0f, colour_[2] / 255.0f, 1.0f));
    backend_->end_render_pass();
    backend_->commit_frame();
    say("draw " + std::to_string(++draws_));
    // The flag is never reset, so each later draw orders the quit again.
    if (quit_in_draw_) window::order_quit();
  }

  void resize_event(float width, float height) override { say("resize " + number(width) + " " + number(height)); }
  void mouse_motion_event(float x, float y) override { say("motion " + number(x) + " " + number(y)); }
  void mouse_wheel_event(float dx, float dy) override { say("wheel " + number(dx) + " " + number(dy)); }
  void mouse_button_down_event(MouseButton button, float x, float y) override {
    say("down " + std::to_string(static_cast<int>(button)) + " " + number(x) + " " + number(y));
  }
  void mouse_button_up_event(MouseButton button, float x, float y) override {
    say("up " + std::to_string(static_cast<int>(button)) + " " + number(x) + " " + number(y));
  }
  // The character is printed as its decimal code point: é shows as "char 233".
  void char_event(char32_t character, KeyMods mods, bool repeat) override {
    say("char " + std::to_string(static_cast<std::uint32_t>(character)) + " " + mods_text(mods) +
        " repeat=" + (repeat ? "1" : "0"));
  }
  void ime_event(ImeEvent event) override {
    std::visit(
        [](const auto& value) {
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, ImeEvent::Enabled>) {
            say("ime enabled");
          } else if constexpr (std::is_same_v<Value, ImeEvent::Disabled>) {
            say("ime disabled");
          } else if constexpr (std::is_same_v<Value, ImeEvent::Preedit>) {
            say("ime preedit " + escaped(value.text));
          } else {
            // The remaining alternative is a commit, which carries text as a preedit does.
            say("ime commit " + escaped(value.text));
          }
        },
        event.value);
  }
  void key_down_event(KeyCode key, KeyMods mods, bool repeat) override {
    say("key_down " + std::to_string(static_cast<int>(key)) + " " + mods_text(mods) + " repeat=" + (repeat ? "1" : "0"));
  }
  void key_up_event(KeyCode key, KeyMods mods) override {
    say("key_up " + std::to_string(static_cast<int>(key)) + " " + mods_text(mods));
  }
  void raw_mouse_motion(float dx, float dy) override { say("raw " + number(dx) + " " + number(dy)); }
  void mouse_leave_event() override { say("leave"); }
  void window_minimized_event() override { say("minimized"); }
  void window_restored_event() override { say("restored"); }
  void quit_requested_event() override {
    say("quit_requested");
    // Read anew at each request, so the answer can be switched while the window runs. The
    // "quit_requested" line comes out whether or not the quit is then cancelled.
    if (shared_.cancel_quit.load()) {
      window::cancel_quit();
      say("quit cancelled");
    }
  }

 private:
  // Called from `update`, so on the main thread. A command it does not know is dropped without any
  // output.
  void run(const std::string& command) {
    if (command.starts_with("colour ")) {
      // The offset skips "colour ". Components that do not parse keep their earlier values:
      // "colour 10 20" changes red and green only. Nothing is printed; the new colour shows at the
      // next draw.
      std::sscanf(command.c_str() + 7, "%d %d %d", &colour_[0], &colour_[1], &colour_[2]);
    } else if (command.starts_with("clip-set ")) {
      say(window::clipboard_set(command.substr(9)) ? "clip-set taken" : "clip-set refused");
    } else if (command.starts_with("clip-set-big ")) {
      // Bytes 'a' to 'z' repeated, so that a transfer that drops or reorders chunks shows.
      const std::size_t size = std::stoul(command.substr(13));
      std::string text(size, 'a');
      for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
      if (!window::clipboard_set(text)) say("clip-set refused");
      // The hash is of the text built here, and is printed even after a refusal. Comparing it with
      // the hash from a reader of the clipboard tells whether the bytes arrived intact.
      say("clip-set-big done " + std::to_string(fnv1a(text)));
    } else if (command == "clip-get") {
      const auto text = window::clipboard_get();
      if (!text) {
        say("clipboard none");
      } else {
        // Size and hash cover the whole text in bytes, while only the first 64 bytes are shown. An
        // empty text prints as size 0 with "" at the end, distinct from "clipboard none".
        say("clipboard " + std::to_string(text->size()) + " " + std::to_string(fnv1a(*text)) + " " +
            escaped(std::string_view(*text).substr(0, 64)));
      }
    } else if (command == "quit-in-draw") {
      quit_in_draw_ = true;
      say("quit-in-draw armed");
    } else if (command == "size") {
      const auto [width, height] = window::screen_size();
      say("size " + number(width) + " " + number(height) + " dpi " + number(window::dpi_scale()));
    }
  }

  Shared& shared_;
  std::unique_ptr<graphics::RenderingBackend> backend_;
  int colour_[3] = {0, 0, 0};
  int draws_ = 0;
  bool quit_in_draw_ = false;
};

// Commands from standard input. Requests go out from this thread; the rest waits for the main
// thread, which a schedule_update wakes.
void read_commands(Shared& shared) {
  std::string line;
  // At the end of input the loop and its thread end, without ordering a quit.
  while (std::getline(std::cin, line)) {
    if (line == "schedule") {
      window::schedule_update();
    } else if (line == "quit") {
      window::order_quit();
    } else if (line.starts_with("cursor ")) {
      // The number is the enumerator's value, converted without a range check.
      window::set_mouse_cursor(static_cast<CursorIcon>(std::stoi(line.substr(7))));
    } else if (line == "ime on" || line == "ime off") {
      window::set_ime_enabled(line == "ime on");
    } else if (line == "grab on" || line == "grab off") {
      window::set_cursor_grab(line == "grab on");
    } else if (line == "show on" || line == "show off") {
      window::show_mouse(line == "show on");
    } else if (line == "fullscreen-twice on" || line == "fullscreen-twice off") {
      // No function of the window layer asks for full screen; the request goes out directly.
      for (int i = 0; i < 2; ++i) {
        // Both requests carry the same state and go out back to back, with no wait for the first
        // to take effect.
        native_display().lock()->requests.send(native::SetFullscreen{line == "fullscreen-twice on"});
      }
    } else if (line == "cancel-quit on" || line == "cancel-quit off") {
      // Stored before the reply, so once the "ok" line is seen the next quit request follows the
      // new setting.
      shared.cancel_quit.store(line == "cancel-quit on");
      say("ok " + line);
    } else {
      {
        // The command must be queued before the wake-up, or the update could find nothing to run.
        // The inner scope frees the lock first, so the woken main thread need not wait for it.
        const std::lock_guard guard(shared.lock);
        shared.main_thread_commands.push_back(line);
      }
      window::schedule_update();
    }
  }
}

conf::Conf parse_arguments(int argc, char** argv) {
  conf::Conf conf;
  conf.window_title = "tarnel probe";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Advances `i`, so an option's value is not then read as an option itself. An option at the
    // very end gets an empty string, from which `sscanf` sets nothing.
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (argument == "--title") conf.window_title = value();
    else if (argument == "--size") std::sscanf(value().c_str(), "%dx%d", &conf.window_width, &conf.window_height);
    else if (argument == "--blocking") conf.blocking_event_loop = true;
    else if (argument == "--developer-tools") conf.developer_tools_menu = true;
    else if (argument == "--fullscreen") conf.fullscreen = true;
    else if (argument == "--fixed-size") conf.window_resizable = false;
    else if (argument == "--metal") conf.apple_gfx_api = conf::AppleGfxApi::Metal;
    else if (argument == "--opaque-titlebar") conf.transparent_titlebar = false;
    else if (argument == "--drag-strip") {
      // "--drag-strip 28,80,10" means height 28, left 80, right 10; numbers left out stay 0. It
      // also turns the transparent title bar on, so its order relative to --opaque-titlebar
      // matters: the later one decides.
      unsigned height = 0, left = 0, right = 0;
      std::sscanf(value().c_str(), "%u,%u,%u", &height, &left, &right);
      conf.transparent_titlebar = true;
      conf.titlebar_drag_strip = conf::TitlebarDragStrip{static_cast<std::uint16_t>(height),
                                                        static_cast<std::uint16_t>(left),
                                                        static_cast<std::uint16_t>(right)};
    }
  }
  return conf;
}

}  // namespace

int main(int argc, char** argv) {
  Shared shared;
  // Detached because a thread blocked in `getline` could not be joined. Its reference to `shared`
  // stays valid because `main` leaves through `_Exit` and never destroys its locals.
  std::thread(read_commands, std::ref(shared)).detach();
  // The handler is made by a factory called from within `run`, because its constructor already
  // asks the window layer for a back end and the screen size.
  native::macos::run(parse_arguments(argc, argv),
                     [&shared]() -> std::unique_ptr<event::EventHandler> { return std::make_unique<ProbeHandler>(shared); });
  // `_Exit` does not flush stdio, so this line gets out only because `say` flushes it.
  say("run returned");
  // The reading thread may still wait on standard input.
  std::_Exit(0);
}
