// A window for the window tests: the framework's frame loop with the stage as the window's root
// handler. Its main future replays the frame's input into a handler that prints each event as one
// line on standard output, then draws text and a movable UI window. Commands come on standard
// input; "quit" (or the end of the input) completes the main future, which ends the loop.

#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "orvale/input.h"
#include "orvale/lib.h"
#include "orvale/text.h"
#include "orvale/ui/ui_context.h"
#include "orvale/window.h"
#include "tarnel/window.h"

namespace {

using namespace orvale;
using tarnel::event::KeyCode;
using tarnel::event::KeyMods;
using tarnel::event::MouseButton;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string number(float value) { return std::to_string(static_cast<long>(value)); }

class PrintingHandler final : public tarnel::event::EventHandler {
 public:
  void update() override {}
  void draw() override {}
  void mouse_motion_event(float x, float y) override { say("motion " + number(x) + " " + number(y)); }
  void mouse_button_down_event(MouseButton b, float x, float y) override {
    say("down " + std::to_string(int(b)) + " " + number(x) + " " + number(y));
  }
  void mouse_button_up_event(MouseButton b, float x, float y) override {
    say("up " + std::to_string(int(b)) + " " + number(x) + " " + number(y));
  }
  void char_event(char32_t c, KeyMods, bool) override { say("char " + std::to_string(std::uint32_t(c))); }
  void key_down_event(KeyCode k, KeyMods, bool) override { say("key_down " + std::to_string(int(k))); }
};

struct Commands {
  std::mutex lock;
  std::deque<std::string> lines;

  bool take(const std::string& wanted) {
    const std::lock_guard guard(lock);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
      if (*it == wanted) {
        lines.erase(it);
        return true;
      }
    }
    return false;
  }
};

exec::Task<> probe_main(Commands& commands) {
  const std::size_t subscriber = input::utils::register_input_subscriber();
  PrintingHandler handler;
  for (int frame = 1;; ++frame) {
    input::utils::repeat_all_tarnel_input(handler, subscriber);
    input::clear_input_queue();
    if (commands.take("quit")) co_return;
    window::clear_background(color::from_rgba(54, 43, 85, 255));
    (void)text::draw_text("Kestrin orvale", 20, 60, 32, color::WHITE);
    const auto& ui_window = ui::root_ui()->begin_window(1, {200, 100}, {150, 100}, {.title_height = 14, .movable = true});
    if (frame == 3) {
      const auto view = tarnel::window::apple_view();
      say("ready " + std::to_string(view ? view->id : 0) + " " + number(window::screen_width()) + "x" +
          number(window::screen_height()));
    }
    if (commands.take("where")) say("window at " + number(ui_window.position.x) + " " + number(ui_window.position.y));
    co_await window::next_frame();
  }
}

}  // namespace

int main() {
  // Not a local of main: the reader thread is still running while the process exits, and it
  // pushes "quit" when the test closes the probe's input, which may happen after main returned.
  // A local would be destroyed under it (a write into freed memory, seen as heap corruption at
  // exit).
  static Commands& commands = *new Commands;
  std::thread reader([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      {
        const std::lock_guard guard(commands.lock);
        commands.lines.push_back(line);
      }
      tarnel::window::schedule_update();
    }
    const std::lock_guard guard(commands.lock);
    commands.lines.push_back("quit");
  });
  reader.detach();

  conf::Conf conf;
  conf.window.window_title = "orvale probe";
  conf.window.window_width = 480;
  conf.window.window_height = 320;
  conf.update_trigger = conf::UpdateTrigger{std::nullopt, true, true, true, true, true, true};
  Window::from_config(std::move(conf), exec::boxed(probe_main(commands)));
  say("loop ended");
  return 0;
}
