#include "quarvell/run_product.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "kestrin_common/fatal.h"
#include "orvale/input.h"
#include "orvale/window.h"
#include "quarvell/app_runtime.h"
#include "quarvell/engine_warm_up.h"
#include "quarvell/frame_composer.h"
#include "quarvell/guest_area.h"
#include "quarvell/input_forwarder.h"
#include "sarvo/runtime.h"
#include "sarvo/task.h"
#include "sarvo/time.h"
#include "tarnel/window.h"

namespace quarvell {
namespace {

void drain_commands(CommandReceiver& commands, AppRuntime& runtime) {
  // Until empty; a channel whose senders are all gone simply reads as empty.
  for (;;) {
    auto command = commands.try_recv();
    if (!command) return;
    if (std::holds_alternative<UiCommand::Stop>(command->value)) {
      runtime.stop();
      continue;
    }
    auto& run = std::get<UiCommand::Run>(command->value);
    const std::string line = "runtime received Run command for " + run.path + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    runtime.load_path(run.path, std::move(run.on_state));
  }
}

// One frame asked of the window at a later instant (the next blink of a focused field's caret),
// from a timer on the asynchronous runtime, so that an idle window sleeps until then. Setting
// another instant, or none, withdraws the one before.
class FrameAlarm {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  FrameAlarm() = default;
  FrameAlarm(const FrameAlarm&) = delete;
  FrameAlarm& operator=(const FrameAlarm&) = delete;
  ~FrameAlarm() { ring_.abort(); }

  void set(std::optional<Instant> at) {
    if (at == at_) return;
    ring_.abort();
    at_ = at;
    if (at) ring_ = sarvo::spawn(ring_at(*at));
  }

 private:
  static sarvo::Task<void> ring_at(Instant at) {
    co_await sarvo::sleep(at - std::chrono::steady_clock::now());
    tarnel::window::schedule_update();
  }

  std::optional<Instant> at_;
  sarvo::JoinHandle<void> ring_;
};

}  // namespace

orvale::exec::Task<> run_product(SurfaceBuilder build_surface, ProductLoopHooks hooks) {
  auto created = sarvo::Runtime::create();
  if (!created) kestrin_common::fatal("create sarvo runtime: " + created.error().message());
  sarvo::Runtime async_runtime = std::move(*created);
  const sarvo::EnterGuard entered = async_runtime.enter();
  const std::size_t subscriber = orvale::input::utils::register_input_subscriber();
  auto [command_sender, commands] = brastel_dom::util::unbounded_channel<UiCommand>();
  const devtools::DeveloperHub hub = devtools::DeveloperHub::new_for_product();
  ProductSurface surface =
      build_surface(ProductHostContext{std::move(command_sender), hub, [] { tarnel::window::schedule_update(); }});
  AppRuntime runtime = AppRuntime::new_with_content_top(hub, surface.content_top);
  runtime.set_guest_call_limit(surface.guest_call_limit);
  EngineWarmUp warm_up;
  FrameAlarm alarm;
  FrameComposer composer;

  for (;;) {
    const auto frame_start = std::chrono::steady_clock::now();
    if (hooks.before_frame) hooks.before_frame();
    const auto [width, height] = tarnel::window::screen_size();
    surface.view->resize(round_pixels(width), round_pixels(height));
    drain_commands(commands, runtime);
    runtime.prepare_frame();
    replay_product_and_guest_input(*surface.view, runtime, hub, subscriber, surface.pointer_capture,
                                   surface.keyboard_capture);
    surface.view->update();
    composer.draw(surface, runtime);
    runtime.finish_host_frame(std::chrono::steady_clock::now() - frame_start);
    if (runtime.game() != nullptr || runtime.has_pending_load() || surface.view->is_animating()) {
      tarnel::window::schedule_update();
      alarm.set(std::nullopt);
    } else {
      // A view that changes by itself later (a caret blink) gets its frame then, and none before.
      alarm.set(surface.view->next_change_at());
    }
    warm_up.after_frame();
    if (hooks.after_frame) hooks.after_frame(runtime);
    co_await orvale::window::next_frame();
  }
}

}  // namespace quarvell
