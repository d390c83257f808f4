/*
 * Gives tests one display state for the whole process and a stage they drive by hand. Whichever
 * helper needs the display first builds it, and later calls share it. Since requests and quit
 * orders pile up in that shared state, starting a stage throws away what is pending before the
 * test sees it. Screen size and clipboard text are not reset here, so a test that depends on them
 * sets them itself.
 */
#include "framework.h"

#include "orvale/lib.h"
#include "tarnel/native_display.h"

namespace orvale_test {

namespace {

class MemoryClipboard final : public tarnel::native::Clipboard {
 public:
  std::optional<std::string> get() override { return text; }
  bool set(const std::string& value) override {
    text = value;
    return true;
  }
  std::optional<std::string> text;
};

// Not owned: the object belongs to the display state. It is null until receiver() has run, so
// readers call ensure_display() first.
MemoryClipboard* clipboard = nullptr;

tarnel::native::RequestReceiver& receiver() {
  // The lambda runs once, on the first call. The receiver is never deleted, so it stays usable
  // until the process ends.
  static auto* made = [] {
    auto [sender, receiving] = tarnel::native::request_channel();
    tarnel::native::NativeDisplayData data(std::move(sender));
    data.screen_width = 1280;
    data.screen_height = 800;
    auto memory = std::make_unique<MemoryClipboard>();
    // Taken before the move, which leaves `memory` empty.
    clipboard = memory.get();
    data.clipboard = std::move(memory);
    tarnel::set_display(std::move(data));
    return new tarnel::native::RequestReceiver(std::move(receiving));
  }();
  return *made;
}

}  // namespace

void ensure_display() { (void)receiver(); }

void set_screen(float width, float height, float dpi_scale) {
  ensure_display();
  auto display = tarnel::native_display().lock();
  // The casts drop any fraction: a width of 1280.7 is stored as 1280.
  display->screen_width = static_cast<std::int32_t>(width);
  display->screen_height = static_cast<std::int32_t>(height);
  display->dpi_scale = dpi_scale;
}

std::vector<tarnel::native::Request> take_requests() {
  std::vector<tarnel::native::Request> requests;
  while (auto request = receiver().try_receive()) requests.push_back(*request);
  return requests;
}

bool take_quit_order() {
  ensure_display();
  auto display = tarnel::native_display().lock();
  // Reads the flag and resets it in one step, so one order is reported once.
  return std::exchange(display->quit_ordered, false);
}

std::optional<std::string> clipboard_text() {
  ensure_display();
  return clipboard->text;
}

orvale::exec::BoxFuture<void> each_frame(std::function<bool()> frame) {
  return std::make_unique<CallbackFuture>(std::move(frame));
}

orvale::exec::BoxFuture<void> idle_future() {
  return each_frame([] { return false; });
}

std::unique_ptr<orvale::Stage> start(std::unique_ptr<tarnel::graphics::RenderingBackend> backend,
                                     orvale::exec::BoxFuture<void> main_future,
                                     std::optional<orvale::conf::UpdateTrigger> trigger, std::size_t vertices,
                                     std::size_t indices) {
  ensure_display();
  // The two drains below come after this call, so that requests and quit orders raised while the
  // stage is built are dropped too.
  auto stage = orvale::start(std::move(backend), std::move(trigger), vertices, indices, std::move(main_future));
  (void)take_requests();
  (void)take_quit_order();
  return stage;
}

RecordingFramework start_recording(orvale::exec::BoxFuture<void> main_future,
                                   std::optional<orvale::conf::UpdateTrigger> trigger, std::size_t vertices,
                                   std::size_t indices) {
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend* recording = backend.get();
  auto stage = start(std::move(backend), std::move(main_future), std::move(trigger), vertices, indices);
  // Drops the calls logged during start-up. Ids are not reset, so the first texture a test makes
  // need not be t0.
  recording->clear();
  return RecordingFramework{std::move(stage), recording};
}

}  // namespace orvale_test
