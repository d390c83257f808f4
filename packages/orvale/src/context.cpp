/*
 * Owns the single framework context and runs the work at the start and end of a frame. The entry
 * points reach the context through current_context, while a separate owner holds its lifetime;
 * set_context keeps the two in step. Batched geometry collects in gl until perform_render_passes
 * or end_frame draws it with a projection chosen at that moment.
 */
#include "orvale/context.h"

#include "kestrin_common/fatal.h"
#include "orvale/experimental/scene.h"
#include "orvale/telemetry.h"
#include "orvale/thread_assert.h"
#include "tarnel/date.h"
#include "tarnel/window.h"

namespace orvale {
namespace {

// The context the entry points reach. It keeps naming an old context while that one is being
// dropped, so that its parts (materials, textures) can still release themselves through it.
Context* current_context = nullptr;

// The owner of the context, never freed itself: the context outlives every static destructor.
std::unique_ptr<Context>& context_owner() {
  static auto* owner = new std::unique_ptr<Context>();
  return *owner;
}

}  // namespace

Context::Context(std::unique_ptr<tarnel::graphics::RenderingBackend> backend_, conf::UpdateTrigger update_trigger_,
                 std::size_t max_vertices, std::size_t max_indices)
    : backend(std::move(backend_)),
      screen_width(tarnel::window::screen_size().first),
      screen_height(tarnel::window::screen_size().second),
      gl(*backend, max_vertices, max_indices),
      ui_context(*backend, screen_width, screen_height),
      fonts_storage(*backend),
      texture_batcher{{}, text::atlas::Atlas(*backend, tarnel::graphics::FilterMode::Linear)},
      start_time(tarnel::date::now()),
      last_frame_time(tarnel::date::now()),
      update_trigger(std::move(update_trigger_)) {}

math::Mat4 Context::pixel_perfect_projection_matrix() const {
  const float dpi = tarnel::window::dpi_scale();
  // Dividing by the DPI scale gives logical units with the origin at the top left: 1600 x 1200 at
  // scale 2 spans 800 x 600.
  return math::orthographic_rh_gl(0.0f, screen_width / dpi, screen_height / dpi, 0.0f, -1.0f, 1.0f);
}

void Context::perform_render_passes() {
  gl.draw(*backend, camera_matrix ? *camera_matrix : pixel_perfect_projection_matrix());
}

void Context::begin_frame() {
  telemetry::begin_gpu_query("GPU");
  ui_context.process_input();
  gl.reset();
}

void Context::end_frame() {
  experimental::scene::update();
  // Draws the scene under the user's camera before the UI adds its geometry to the same batcher.
  // The draw after the UI uses the pixel projection, so the camera does not move the UI.
  perform_render_passes();
  ui_context.draw(*backend, gl);
  gl.draw(*backend, pixel_perfect_projection_matrix());
  backend->commit_frame();
  telemetry::end_gpu_query();
  // Input that lasts one frame is cleared only now, after the scene update and the UI have run.
  mouse_wheel = {};
  keys_pressed.clear();
  mouse_pressed.clear();
  mouse_released.clear();
  textures.garbage_collect(*backend);
  dropped_files.clear();
}

void Context::queue_event(const TarnelInputEvent& event) {
  // Each queue gets its own copy, so emptying one does not take events from another.
  for (std::vector<TarnelInputEvent>& queue : input_events) queue.push_back(event);
}

Context& get_context() {
  thread_assert::same_thread();
  if (current_context == nullptr) kestrin_common::fatal("the orvale context is not created yet");
  return *current_context;
}

tarnel::graphics::RenderingBackend& get_plovek_context() {
  thread_assert::same_thread();
  if (current_context == nullptr) kestrin_common::fatal("assertion failed: CONTEXT is set");
  return *current_context->backend;
}

void set_context(std::unique_ptr<Context> context) {
  // Destroys the old context while current_context still points to it, because its parts call
  // get_context as they release themselves. Moving the pointer first would send those calls to the
  // new context. Passing null leaves no context, and get_context is then fatal.
  context_owner().reset();
  current_context = context.get();
  context_owner() = std::move(context);
}

}  // namespace orvale
