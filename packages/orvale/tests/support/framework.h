#pragma once

// Starting the framework in a test without a window: the display state is filled once per process
// (a request channel stands in for the event loop), and the stage is made the way the window
// layer's start closure makes it, on a back end the test chooses.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "orvale/conf.h"
#include "orvale/exec.h"
#include "orvale/stage.h"
#include "recording_backend.h"
#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/request.h"

namespace orvale_test {

// Fills the display state on first use (1280 x 800 physical pixels, scale factor 1, a clipboard
// kept in memory).
void ensure_display();
// Changes the display state's drawable size and scale factor.
void set_screen(float width, float height, float dpi_scale);
// The window requests sent since the last call.
[[nodiscard]] std::vector<tarnel::native::Request> take_requests();
// Whether a quit was ordered since the last call (the flag is cleared).
[[nodiscard]] bool take_quit_order();
// The in-memory clipboard's text.
[[nodiscard]] std::optional<std::string> clipboard_text();

// A main future that calls `frame` at every poll and completes when it returns true.
class CallbackFuture final : public orvale::exec::Future<void> {
 public:
  explicit CallbackFuture(std::function<bool()> frame) : frame_(std::move(frame)) {}
  orvale::exec::Poll<void> poll(orvale::exec::TaskContext&) override {
    if (frame_()) return orvale::exec::Ready{};
    return std::nullopt;
  }

 private:
  std::function<bool()> frame_;
};

[[nodiscard]] orvale::exec::BoxFuture<void> each_frame(std::function<bool()> frame);
// A main future that never completes and does nothing.
[[nodiscard]] orvale::exec::BoxFuture<void> idle_future();

// The stage, with the framework built on the back end.
[[nodiscard]] std::unique_ptr<orvale::Stage> start(std::unique_ptr<tarnel::graphics::RenderingBackend> backend,
                                                   orvale::exec::BoxFuture<void> main_future,
                                                   std::optional<orvale::conf::UpdateTrigger> trigger = {},
                                                   std::size_t vertices = 10000, std::size_t indices = 5000);

struct RecordingFramework {
  std::unique_ptr<orvale::Stage> stage;
  RecordingBackend* backend;  // owned by the framework context

  // One redraw: update then draw.
  void frame() const {
    stage->update();
    stage->draw();
  }
};

[[nodiscard]] RecordingFramework start_recording(orvale::exec::BoxFuture<void> main_future,
                                                 std::optional<orvale::conf::UpdateTrigger> trigger = {},
                                                 std::size_t vertices = 10000, std::size_t indices = 5000);

}  // namespace orvale_test
