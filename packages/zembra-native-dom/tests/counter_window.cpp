// A small zembra application in a real window: a "+" button that counts and adds a list item per
// click, and a status line that a task sets from messages sent on sarvo's worker threads. It prints
// "ready <window id>" once its first frame is drawn, then "state count=<n> items=<n> status=<text>"
// after every frame in which the state changed, and "document count=<text> items=<n>" (the text of
// the document's count element and its number of list items) after every frame in which those
// changed. Standard input: "send <text>" sends the text from a
// runtime worker; "quit" ends the program.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brastel_shell_tarnel/view.h"
#include "sarvo/sarvo.h"
#include "tarnel/conf.h"
#include "tarnel/event.h"
#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/native/macos.h"
#include "tarnel/window.h"
#include "zembra/zembra.h"
#include "zembra_native_dom/zembra_document.h"

namespace {

using namespace zembra;

// The lock keeps lines from different threads whole, and the flush lets a program reading through
// a pipe see each line at once.
void say(const std::string& line) {
  static std::mutex lock;
  const std::lock_guard guard(lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

using StatusReceiver = sarvo::UnboundedReceiver<std::string>;

// Handed around by copy: the click listener and the status task each hold one, while drawing reads
// the copy in the root context. This works only because the copies share their signals. The
// receiver sits behind a shared pointer so that all copies lead to the same one.
struct App {
  Signal<int> count{0};
  Signal<std::vector<int>> items{std::vector<int>{}};
  Signal<std::string> status{std::string("waiting")};
  std::shared_ptr<std::optional<StatusReceiver>> receiver;
};

sarvo::Task<void> follow_status(App app) {
  // Moves the receiver into the coroutine, which then owns it. The shared optional still counts as
  // filled afterwards, so a second task started this way would get a receiver that has been moved
  // from. The loop ends when recv yields no message.
  auto rx = std::move(**app.receiver);
  while (auto message = co_await rx.recv()) app.status.set(*message);
}

Element counter_app(Scope& cx) {
  using namespace zembra::tpl;
  // Static because the document side caches prototypes by template address, so each render has to
  // present the same object. The numbers in dyn and dyn_attr are positions in the lists given to
  // VNode below: count, items and status, and the click listener.
  static const Template view{
      "counter", {el("div", {attr("class", "app")},
                     {el("button", {attr("id", "inc"), dyn_attr(0)}, {text("+")}),
                      el("span", {attr("id", "count")}, {dyn(0)}), el("ul", {}, {dyn(1)}),
                      el("p", {attr("id", "status")}, {dyn(2)})})}};
  static const Template item{"item", {el("li", {}, {dyn(0)})}};
  auto& app = cx.use_context<App>();
  // The task is started from a hook and not from the plain body, since the body runs for every
  // render but the receiver can be taken only once.
  cx.use_hook([&] { return cx.spawn(follow_status(app)); });
  std::vector<VNode> items;
  // The numbers double as keys. They are distinct, because each click appends a count that is one
  // higher than the last.
  for (int n : app.items()) items.push_back(VNode(item, {text_node("item " + std::to_string(n))}).with_key(std::to_string(n)));
  return VNode(view, {text_node(std::to_string(app.count())), std::move(items), text_node(app.status())},
               {on::click([app] {
                 // The count goes up first, and the list then gets the new value: the first click
                 // turns 0 into 1 and appends 1. So the number of items equals the count after
                 // every click.
                 app.count.set(app.count.peek() + 1);
                 app.items.update([&](std::vector<int>& list) { list.push_back(app.count.peek()); });
               })});
}

// The layout is fixed, so that the test knows where the button is: 100 x 40 px at the top left.
constexpr const char* app_css = R"(
  html, body { margin: 0; background: rgb(250, 250, 250); }
  #inc { position: absolute; left: 0; top: 0; width: 100px; height: 40px; background: rgb(200, 30, 30);
         border: none; }
  #count { position: absolute; left: 120px; top: 0; font-size: 30px; color: black; }
  ul { position: absolute; left: 0; top: 60px; margin: 0; padding: 0; list-style: none; }
  li { height: 20px; width: 160px; margin-bottom: 4px; background: rgb(30, 30, 200); color: white; }
  #status { position: absolute; left: 200px; top: 60px; margin: 0; font-size: 24px; color: rgb(0, 120, 0); }
)";

// Owns the rendering backend and the view, which in turn owns the document and its tree. Input
// callbacks pass straight to the view, update brings it to the current window size and advances
// it, and draw paints it and then prints what changed.
class CounterHandler final : public tarnel::event::EventHandler {
 public:
  CounterHandler(std::shared_ptr<std::optional<StatusReceiver>> receiver)
      : backend_(tarnel::window::new_rendering_backend()) {
    brastel_dom::document::DocumentConfig config;
    // Given as a user-agent sheet, it is placed after the built-in one by the document's
    // constructor, so these rules win over the defaults.
    config.ua_stylesheets = std::vector<std::string>{app_css};
    auto document =
        std::make_unique<zembra_native_dom::zembra_document::ZembraDocument>(VirtualTree(counter_app), std::move(config));
    App app;
    app.receiver = std::move(receiver);
    // The context must be in place before initial_build, since the component asks for it in its
    // first render.
    document->tree().provide_root_context(app);
    // Points at the copy kept in the tree, not at the local variable. The document is held by
    // pointer, so handing it to the view below does not move it, and this pointer holds until the
    // view is destroyed.
    app_ = &document->tree().root_scope().use_context<App>();
    document->initial_build();
    const auto [width, height] = tarnel::window::screen_size();
    auto [sender, events] = brastel_shell_tarnel::event::BrastelShellProxy::make();
    view_.emplace(brastel_shell_tarnel::view::BrastelView::new_shared(
        std::move(document), std::move(sender), std::move(events), *backend_, static_cast<std::uint32_t>(width),
        static_cast<std::uint32_t>(height)));
  }
  // The view goes while the backend it was created with still exists. app_ must not be used after
  // this, as the tree it points into goes too.
  ~CounterHandler() override { view_.reset(); }

  void update() override {
    const auto [width, height] = tarnel::window::screen_size();
    // The size is passed on at every update, before the view's own update, so that a resized
    // window is taken into account in the same frame.
    view_->resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    view_->update();
  }
  void draw() override {
    // This pass only clears the window to white; the view then draws over it, and the commit ends
    // the frame.
    backend_->begin_default_pass(tarnel::graphics::PassAction::clear_color(1.0f, 1.0f, 1.0f, 1.0f));
    backend_->end_render_pass();
    view_->draw_with_ctx_at(*backend_, 0, 0);
    backend_->commit_frame();
    const std::string state = "state count=" + std::to_string(app_->count.peek()) +
                              " items=" + std::to_string(app_->items.peek().size()) + " status=" + app_->status.peek();
    // Printed after the commit, so a reader of this line knows that a frame has been drawn. The id
    // is 0 when there is no native view.
    if (!ready_) {
      const auto view = tarnel::window::apple_view();
      say("ready " + std::to_string(view ? view->id : 0));
      ready_ = true;
    }
    // The stored text starts out empty, so the first frame prints its state as well: "state
    // count=0 items=0 status=waiting" if no message has come in yet.
    if (state != last_state_) say(state);
    last_state_ = state;
    // Compared apart from the signal state, because a signal can change before the document has
    // been rendered again. The two lines may therefore come in different frames.
    const std::string shown = document_state();
    if (shown != last_document_state_) say(shown);
    last_document_state_ = shown;
  }
  void mouse_motion_event(float x, float y) override { view_->mouse_motion(x, y); }
  void mouse_wheel_event(float dx, float dy) override { view_->mouse_wheel(dx, dy); }
  void mouse_button_down_event(tarnel::event::MouseButton button, float x, float y) override {
    view_->mouse_button_down(button, x, y);
  }
  void mouse_button_up_event(tarnel::event::MouseButton button, float x, float y) override {
    view_->mouse_button_up(button, x, y);
  }
  void key_down_event(tarnel::event::KeyCode key, tarnel::event::KeyMods mods, bool repeat) override {
    view_->key_down(key, mods, repeat);
  }
  void key_up_event(tarnel::event::KeyCode key, tarnel::event::KeyMods mods) override { view_->key_up(key, mods); }
  void char_event(char32_t character, tarnel::event::KeyMods mods, bool) override { view_->char_event(character, mods); }
  void ime_event(tarnel::event::ImeEvent event) override { view_->ime_event(event); }

 private:
  std::unique_ptr<tarnel::graphics::RenderingBackend> backend_;
  std::optional<brastel_shell_tarnel::view::BrastelView> view_;
  // What the document holds, read from its nodes rather than from the signals.
  std::string document_state() {
    // The guard is held until the text is complete, as the nodes are read through it.
    const auto doc = view_->document().inner();
    std::string count;
    // Without such an element the text stays empty, and the line reads "count=" followed by
    // nothing.
    if (const auto found = doc->nodes_by_id.find("count"); found != doc->nodes_by_id.end()) {
      count = doc->node(found->second).text_content();
    }
    std::size_t items = 0;
    (void)doc->visit_preorder(brastel_traits::NodeId{0}, [&items](const brastel_dom::node::Node& node) {
      // Counts list items anywhere in the document; returning true for every node keeps the walk
      // going.
      if (const auto* element = node.element_data(); element && node.is_element() && element->name.local == "li") ++items;
      return true;
    });
    return "document count=" + count + " items=" + std::to_string(items);
  }

  // Not owned: it is valid only while the view holds the document.
  App* app_ = nullptr;
  bool ready_ = false;
  std::string last_state_;
  std::string last_document_state_;
};

}  // namespace

int main() {
  auto runtime = sarvo::Runtime::create({.worker_threads = 2});
  if (!runtime) {
    std::fprintf(stderr, "runtime: %s\n", runtime.error().message().c_str());
    return 1;
  }
  auto entered = runtime->enter();
  auto [tx, rx] = sarvo::unbounded_channel<std::string>();
  // Shared, so that the window callback below can copy it and the component can later move the
  // receiver out.
  auto receiver = std::make_shared<std::optional<StatusReceiver>>(std::move(rx));

  // Commands from standard input; "send" goes out from a runtime worker.
  std::thread commands([&runtime, tx = tx] {
    // At the end of the input the loop just stops and the window stays open; only "quit" closes
    // it. Each send is joined before the next line is read, so messages go out in input order.
    for (std::string line; std::getline(std::cin, line);) {
      // The space is part of the match, and the text starts after these 5 characters: "send hello"
      // sends "hello". A bare "send" is ignored.
      if (line.starts_with("send ")) {
        // The sender and the text are parameters and not captures, so they live in the coroutine
        // itself and do not depend on the lambda object.
        auto sent = runtime->spawn([](sarvo::UnboundedSender<std::string> sender, std::string text) -> sarvo::Task<void> {
          (void)sender.send(std::move(text));
          co_return;
        }(tx, line.substr(5)));
        (void)sent.blocking_join();
      } else if (line == "quit") {
        tarnel::window::quit();
        tarnel::window::schedule_update();
        return;
      }
    }
  });
  // The thread may be blocked reading input when the window closes, and joining it would keep the
  // program waiting for another line.
  commands.detach();

  tarnel::conf::Conf conf;
  conf.window_title = "zembra counter";
  conf.window_width = 480;
  conf.window_height = 240;
  // The handler is made in a callback because its constructor asks for a rendering backend and the
  // screen size, which belong to the running window.
  tarnel::native::macos::run(std::move(conf), [receiver]() -> std::unique_ptr<tarnel::event::EventHandler> {
    return std::make_unique<CounterHandler>(receiver);
  });
  return 0;
}
