// A window for the shell's window tests: the product main loop with a small product surface of
// its own. The surface's view paints its 78 px band in a colour of its own and prints every input
// event it receives; the probe prints the load states of its guests, the runtime's status text
// when it changes, and the developer-tools mode. The view also hosts the developer-tools component
// over the shell's own hub, rendered into a small document every frame; whenever what it shows
// changes, the probe prints the figures it shows ("devtools closed", "devtools hud <display>
// <throughput> <overhead> <memory>" or "devtools panel <tab texts>"). Commands arrive on standard
// input:
//   run <path>        load a guest, reporting its states    run-quiet <path>  load without a callback
//   stop              stop the guest                        keyboard on|off   the product takes the keyboard
//   mode              print the developer-tools mode        quit              close the window
//   click <class> <n> click the n-th element of the class in the developer tools
// With "--run-at-start <path>" the probe loads that guest (reporting its states) while its surface
// is built, before the first frame; "--guest-call-limit-ms <n>" sets how long one guest call may run. Once the shell has prepared the guest engine ahead of the first
// guest, the probe prints "engine warm".
// With "--text-field" the product is a real document view over the whole window instead: a white
// page with one borderless text field at (40, 140), 300 x 40 px, and the probe prints "frame <ms>"
// after every frame drawn (milliseconds of the steady clock since the probe started).
// Standard output and error go to one file that the tests read.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "memory_dom.h"
#include "orvale/lib.h"
#include "orvale/shapes.h"
#include "orvale/window.h"
#include "pontrel/game.h"
#include "quarvell/app_runtime.h"
#include "quarvell/devtools/developer_tools.h"
#include "quarvell/product_view_functions.h"
#include "quarvell/run_product.h"
#include "tarnel/window.h"
#include "zembra/zembra.h"
#include "zembra_native_dom/zembra_document.h"

namespace {

using namespace quarvell;
using tarnel::event::KeyCode;
using tarnel::event::KeyMods;
using tarnel::event::MouseButton;

constexpr float band_height = 78;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string number(float value) { return std::to_string(static_cast<long>(value)); }

const char* state_name(GuestLoadState::Kind kind) {
  switch (kind) {
    case GuestLoadState::Kind::Preparing: return "Preparing";
    case GuestLoadState::Kind::Instantiating: return "Instantiating";
    case GuestLoadState::Kind::Running: return "Running";
    case GuestLoadState::Kind::Failed: return "Failed";
    case GuestLoadState::Kind::Cancelled: return "Cancelled";
  }
  return "?";
}

// The texts of the elements of one class, in document order.
std::vector<std::string> texts_of(const std::string& html, const std::string& class_name) {
  const std::regex element("class=\"" + class_name + "\"[^>]*>([^<]*)<");
  std::vector<std::string> found;
  for (std::sregex_iterator it(html.begin(), html.end(), element), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string line;
  for (const std::string& text : texts) line += " " + text;
  return line;
}

// The developer-tools component over the shell's hub, in a document of its own.
class DeveloperToolsDocument {
 public:
  explicit DeveloperToolsDocument(const devtools::DeveloperHub& hub) : tree_(devtools::developer_tools) {
    tree_.provide_root_context(hub);
    tree_.rebuild(dom_);
  }

  // Renders what the hub's invalidations scheduled and prints the figures when they changed.
  void update() {
    for (int round = 0; round < 10 && tree_.wait_for_work().poll({}); ++round) tree_.render_immediate(dom_);
    const std::string html = dom_.html();
    std::string shown = "devtools closed";
    if (html.find("devtools-hud") != std::string::npos) {
      shown = "devtools hud" + joined(texts_of(html, "devtools-hud-value"));
    } else if (html.find("devtools-panel") != std::string::npos) {
      shown = "devtools panel" + joined(texts_of(html, "devtools-section-value")) +
              joined(texts_of(html, "devtools-metric-value"));
    }
    if (shown != shown_) say(shown);
    shown_ = shown;
  }

  void click(const std::string& class_name, std::size_t nth) {
    const auto ids = dom_.find("class", class_name);
    if (ids.size() <= nth) {
      say("no element " + class_name);
      return;
    }
    tree_.handle_event("click", zembra::events::make_platform_event(nullptr, true), ids[nth]);
  }

 private:
  zembra_test::MemoryDom dom_;
  zembra::VirtualTree tree_;
  std::string shown_;
};

class ProbeView final : public ProductView {
 public:
  explicit ProbeView(DeveloperToolsDocument& tools) : tools_(tools) {}
  void resize(std::uint32_t width, std::uint32_t height) override {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (size != size_) say("view size " + size);
    size_ = size;
  }
  void update() override { tools_.update(); }
  void draw_with_ctx_at(tarnel::graphics::RenderingBackend&, std::uint32_t, std::uint32_t) override {
    orvale::shapes::draw_rectangle(0, 0, orvale::window::screen_width(), band_height,
                                   orvale::color::from_rgba(190, 60, 60, 255));
    orvale::window::get_internal_gl().flush();
  }
  bool is_animating() override { return false; }
  void mouse_motion(float x, float y) override { say("view motion " + number(x) + " " + number(y)); }
  void mouse_button_down(MouseButton b, float x, float y) override {
    say("view down " + std::to_string(int(b)) + " " + number(x) + " " + number(y));
  }
  void mouse_button_up(MouseButton b, float x, float y) override {
    say("view up " + std::to_string(int(b)) + " " + number(x) + " " + number(y));
  }
  void mouse_wheel(float dx, float dy) override { say("view wheel " + number(dx) + " " + number(dy)); }
  void key_down(KeyCode k, KeyMods, bool) override { say("view key_down " + std::to_string(int(k))); }
  void key_up(KeyCode k, KeyMods) override { say("view key_up " + std::to_string(int(k))); }
  void char_event(char32_t c, KeyMods) override { say("view char " + std::to_string(std::uint32_t(c))); }
  void ime_event(tarnel::event::ImeEvent) override { say("view ime"); }
  void pointer_left() override { say("view pointer left"); }

 private:
  DeveloperToolsDocument& tools_;
  std::string size_;
};

// The text-field page: its field is the only thing that is not white, and inside the field only
// the caret is dark.
constexpr const char* text_field_css = R"(
  html, body { margin: 0; background: rgb(255, 255, 255); }
  #field { position: absolute; left: 40px; top: 140px; width: 300px; height: 40px; box-sizing: border-box;
           border: none; padding: 0 8px; margin: 0; background: rgb(255, 255, 255); color: rgb(0, 0, 0);
           font-size: 24px; font-family: "DejaVu Sans"; outline: none; }
)";

zembra::Element text_field_page(zembra::Scope&) {
  using namespace zembra::tpl;
  static const zembra::Template page{"text-field", {el("input", {attr("id", "field")}, {})}};
  return zembra::VNode(page);
}

std::unique_ptr<ProductView> text_field_view() {
  brastel_dom::document::DocumentConfig config = document_config();
  config.ua_stylesheets = std::vector<std::string>{text_field_css};
  auto document = std::make_unique<zembra_native_dom::zembra_document::ZembraDocument>(
      zembra::VirtualTree(text_field_page), std::move(config));
  document->initial_build();
  return std::make_unique<BrastelProductView>(brastel_view(std::move(document)));
}

struct Commands {
  std::mutex lock;
  std::deque<std::string> lines;

  std::optional<std::string> take() {
    const std::lock_guard guard(lock);
    if (lines.empty()) return std::nullopt;
    std::string line = std::move(lines.front());
    lines.pop_front();
    return line;
  }
};

// Lives for the whole process: the reader thread may outlast the window loop.
Commands& commands() {
  static auto* const instance = new Commands;
  return *instance;
}

struct ProbeState {
  std::optional<HostController> controller;
  std::optional<devtools::DeveloperHub> hub;
  std::optional<DeveloperToolsDocument> tools;
  std::atomic<bool> keyboard{false};
  std::string last_status;
  int frame = 0;
  bool engine_warm = false;
};

LoadStateCallback printing_callback(std::string path) {
  return std::make_shared<const std::function<void(GuestLoadState)>>([path](GuestLoadState state) {
    say("state " + std::string(state_name(state.kind)) + (state.failure.empty() ? "" : " " + state.failure));
  });
}

void handle(ProbeState& state, const std::string& line) {
  if (line.starts_with("run ")) {
    (void)state.controller->send_load(line.substr(4), printing_callback(line.substr(4)));
  } else if (line.starts_with("run-quiet ")) {
    (void)state.controller->send_load(line.substr(10), nullptr);
  } else if (line == "stop") {
    (void)state.controller->stop();
  } else if (line == "keyboard on" || line == "keyboard off") {
    state.keyboard = line == "keyboard on";
    say("keyboard " + std::string(state.keyboard ? "on" : "off"));
  } else if (line == "mode") {
    say("mode " + std::to_string(static_cast<int>(state.hub->mode())));
  } else if (line.starts_with("click ")) {
    std::istringstream fields(line.substr(6));
    std::string class_name;
    std::size_t nth = 0;
    fields >> class_name >> nth;
    state.tools->click(class_name, nth);
  } else if (line == "quit") {
    tarnel::window::quit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  static ProbeState state;
  static std::string run_at_start;
  static bool text_field = false;
  static const auto started = std::chrono::steady_clock::now();
  static std::optional<std::chrono::milliseconds> call_limit;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--text-field") {
      text_field = true;
    } else if (i + 1 < argc) {
      if (option == "--run-at-start") run_at_start = argv[i + 1];
      if (option == "--guest-call-limit-ms") call_limit = std::chrono::milliseconds(std::stol(argv[i + 1]));
      ++i;
    }
  }
  // Lines that come before the window exists wait for the first frame, which takes them anyway.
  static std::atomic<bool> window_open{false};
  std::thread([] {
    const auto queue = [](std::string line) {
      {
        const std::lock_guard guard(commands().lock);
        commands().lines.push_back(std::move(line));
      }
      if (window_open) tarnel::window::schedule_update();
    };
    std::string line;
    while (std::getline(std::cin, line)) queue(line);
    queue("quit");
  }).detach();

  SurfaceBuilder builder = [](ProductHostContext context) {
    window_open = true;
    state.controller = context.controller();
    state.hub = context.hub;
    if (!run_at_start.empty()) (void)state.controller->send_load(run_at_start, printing_callback(run_at_start));
    ProductSurface surface;
    state.tools.emplace(context.hub);
    if (text_field) {
      surface.view = text_field_view();
    } else {
      surface.view = std::make_unique<ProbeView>(*state.tools);
    }
    surface.pointer_capture = std::make_shared<const std::function<bool(float, float)>>(
        [](float, float y) { return text_field || y <= band_height; });
    surface.keyboard_capture = std::make_shared<const std::function<bool()>>([] { return state.keyboard.load(); });
    surface.clear_color = orvale::color::from_rgba(54, 43, 85, 255);
    surface.content_top = band_height;
    if (call_limit) surface.guest_call_limit = *call_limit;
    return surface;
  };
  ProductLoopHooks hooks;
  hooks.after_frame = [](const AppRuntime& runtime) {
    if (text_field) {
      say("frame " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count()));
    }
    if (++state.frame == 1) {
      const auto view = tarnel::window::apple_view();
      say("ready " + std::to_string(view ? view->id : 0) + " " + number(orvale::window::screen_width()) + "x" +
          number(orvale::window::screen_height()));
    }
    if (!state.engine_warm && pontrel::guest_thread_is_prepared()) {
      state.engine_warm = true;
      say("engine warm");
    }
    if (runtime.status_text() != state.last_status) {
      state.last_status = runtime.status_text();
      say("status " + state.last_status);
    }
    while (const auto line = commands().take()) handle(state, *line);
  };

  orvale::conf::Conf conf;
  conf.window.window_title = "shell probe";
  conf.window.window_width = 800;
  conf.window.window_height = 500;
  conf.window.blocking_event_loop = true;
  conf.update_trigger = orvale::conf::UpdateTrigger{std::nullopt, true, true, true, true, true, true};
  orvale::Window::from_config(std::move(conf), orvale::exec::boxed(run_product(std::move(builder), std::move(hooks))));
  say("loop ended");
  return 0;
}
