#pragma once

// Starting the framework inside the window layer.

#include <memory>

#include "orvale/conf.h"
#include "orvale/exec.h"
#include "orvale/stage.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale {

struct Window {
  // Runs the window layer with the window part of the configuration. On the first redraw the
  // framework context is built and a stage owning the main future becomes the root handler; the
  // future is then polled once per redraw. Returns when the window layer's loop has ended (after
  // the main future completed, or the window was closed).
  static void from_config(conf::Conf conf, exec::BoxFuture<void> main_future);
};

// What the start closure does, on the framework's thread: records the thread, keeps the memory
// frames free for the next frame, builds the context on the back end (replacing an earlier one)
// and returns the stage that owns the main future.
[[nodiscard]] std::unique_ptr<Stage> start(std::unique_ptr<tarnel::graphics::RenderingBackend> backend,
                                           std::optional<conf::UpdateTrigger> update_trigger,
                                           std::size_t draw_call_vertex_capacity,
                                           std::size_t draw_call_index_capacity, exec::BoxFuture<void> main_future);

}  // namespace orvale
