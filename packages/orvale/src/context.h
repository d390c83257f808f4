#pragma once

// The framework's one global context: the rendering back end, the batcher, input state, fonts,
// textures, the UI and the camera stack. It is built on the window's first redraw and lives in a
// global slot for the rest of the program; only the framework's thread touches it.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "orvale/camera.h"
#include "orvale/conf.h"
#include "orvale/experimental/coroutines.h"
#include "orvale/math.h"
#include "orvale/plovek_gl.h"
#include "orvale/tarnel_input_event.h"
#include "orvale/text.h"
#include "orvale/texture.h"
#include "orvale/ui/ui_context.h"
#include "tarnel/event.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale {

struct DroppedFile {
  std::optional<std::filesystem::path> path;
  std::optional<std::vector<std::uint8_t>> bytes;
};

class Context {
 public:
  Context(std::unique_ptr<tarnel::graphics::RenderingBackend> backend, conf::UpdateTrigger update_trigger,
          std::size_t max_vertices, std::size_t max_indices);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Draws every batched draw call now, with the camera matrix when one is set, else the pixel
  // projection.
  void perform_render_passes();
  // Logical pixel (0, 0) at the top left, y downwards.
  [[nodiscard]] math::Mat4 pixel_perfect_projection_matrix() const;

  // The start of a frame: the GPU query opens, the UI reads the frame's input, the batch is reset.
  void begin_frame();
  // The end of a frame: scene camera pass, flushes, UI, final draw, commit, per-frame input reset,
  // texture collection.
  void end_frame();

  // Appends a copy of the event to every subscriber queue.
  void queue_event(const TarnelInputEvent& event);

  // Declared first: everything below may hold resources of the back end, which goes last.
  std::unique_ptr<tarnel::graphics::RenderingBackend> backend;
  float screen_width;   // physical pixels
  float screen_height;
  std::unordered_set<tarnel::event::KeyCode> keys_down;
  std::unordered_set<tarnel::event::KeyCode> keys_pressed;
  std::unordered_set<tarnel::event::MouseButton> mouse_down;
  std::unordered_set<tarnel::event::MouseButton> mouse_pressed;
  std::unordered_set<tarnel::event::MouseButton> mouse_released;
  std::vector<std::vector<TarnelInputEvent>> input_events;
  plovek_gl::PlovekGl gl;
  ui::UiContext ui_context;
  text::FontsStorage fonts_storage;
  texture::Batcher texture_batcher;
  experimental::coroutines::CoroutinesContext coroutines_context;
  double start_time;
  double last_frame_time;
  double frame_time = 1.0 / 60.0;
  texture::TexturesContext textures;
  std::vector<camera::SavedCameraState> camera_stack;
  std::optional<math::Mat4> camera_matrix;
  std::vector<char32_t> chars_pressed_ui_queue;
  math::Vec2 mouse_position;  // physical pixels
  math::Vec2 mouse_wheel;
  conf::UpdateTrigger update_trigger;
  std::vector<DroppedFile> dropped_files;
};

// The context; stops the program off the framework's thread or before start.
[[nodiscard]] Context& get_context();
// The context's rendering back end, with the same checks.
[[nodiscard]] tarnel::graphics::RenderingBackend& get_plovek_context();

// Stores a new context, dropping the one the slot held. The slot is never emptied at exit: the
// context lives for the rest of the program.
void set_context(std::unique_ptr<Context> context);

}  // namespace orvale
