/*
 * Starts the framework from inside the window layer. The configuration and the main future travel
 * in a closure that the window layer calls for its event handler; that call makes the back end,
 * fills the global context slot and hands the future to the stage.
 */
#include "orvale/lib.h"

#include "orvale/context.h"
#include "orvale/frame_memory.h"
#include "orvale/thread_assert.h"
#include "tarnel/native/macos.h"
#include "tarnel/window.h"

namespace orvale {

std::unique_ptr<Stage> start(std::unique_ptr<tarnel::graphics::RenderingBackend> backend,
                             std::optional<conf::UpdateTrigger> update_trigger, std::size_t draw_call_vertex_capacity,
                             std::size_t draw_call_index_capacity, exec::BoxFuture<void> main_future) {
  // Recorded first, because get_context accepts only this thread.
  thread_assert::set_thread_id();
  frame_memory::keep_freed_memory();
  auto context = std::make_unique<Context>(std::move(backend), update_trigger.value_or(conf::UpdateTrigger{}),
                                           draw_call_vertex_capacity, draw_call_index_capacity);
  // The context is in its slot before the stage exists, so code the stage runs can already call
  // get_context.
  set_context(std::move(context));
  return std::make_unique<Stage>(std::move(main_future));
}

void Window::from_config(conf::Conf conf, exec::BoxFuture<void> main_future) {
  tarnel::native::macos::run(
      std::move(conf.window),
      [trigger = std::move(conf.update_trigger), vertices = conf.draw_call_vertex_capacity,
       indices = conf.draw_call_index_capacity,
       future = std::move(main_future)]() mutable -> std::unique_ptr<tarnel::event::EventHandler> {
        // Moves the captures out, hence the mutable lambda; it can do its work only once, as a
        // second call would pass an empty future.
        return start(tarnel::window::new_rendering_backend(), std::move(trigger), vertices, indices,
                     std::move(future));
      });
}

}  // namespace orvale
