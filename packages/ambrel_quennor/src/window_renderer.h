#pragma once

// The drawing machinery of one document view: the vector context, its GPU back end and the caches
// that live across frames. Each frame opens a frame of the context (without clearing: the document
// is drawn over whatever the frame buffer holds), lends a fresh scene painter to the draw callback,
// optionally prints paint statistics and flushes the frame to the GPU.

#include <cstdint>
#include <optional>
#include <utility>

#include "ambrel_quennor/caches.h"
#include "ambrel_quennor/paint_scene.h"
#include "quenna/context.h"
#include "quennor/renderer.h"
#include "tarnel/graphics/rendering_backend.h"

namespace ambrel_quennor::window_renderer {

class QuennorWindowRenderer {
 public:
  // An initialised renderer on the window's rendering interface. The width and height size
  // nothing: every frame takes its size from the window's current drawable size, read from the
  // window layer, or from `metrics` (a window the window layer does not run, such as an offscreen
  // target).
  [[nodiscard]] static QuennorWindowRenderer new_active_shared(tarnel::graphics::RenderingBackend& backend,
                                                               std::uint32_t width, std::uint32_t height);
  [[nodiscard]] static QuennorWindowRenderer new_active_shared(tarnel::graphics::RenderingBackend& backend,
                                                               std::uint32_t width, std::uint32_t height,
                                                               quennor::nvgimpl::WindowMetrics metrics);
  QuennorWindowRenderer(QuennorWindowRenderer&&) = default;
  QuennorWindowRenderer& operator=(QuennorWindowRenderer&&) = default;
  ~QuennorWindowRenderer();

  // Creates the GPU renderer and the vector context (stopping the program when either fails).
  void init_quenna(tarnel::graphics::RenderingBackend& backend, std::uint32_t width, std::uint32_t height);

  // One frame: `draw` is called once with the scene painter.
  template <class Draw>
  void render_with_ctx(tarnel::graphics::RenderingBackend& backend, Draw&& draw) {
    quennor::nvgimpl::RendererCtx adapter = begin_frame(backend);
    paint_scene::QuennorScenePainter painter(*context_, adapter, font_registry_, custom_textures_, image_textures_,
                                             shadow_textures_, ramp_textures_, draw_log_enabled());
    std::forward<Draw>(draw)(painter);
    end_frame(backend, painter);
  }

  // Where the frames draw: the window (none, the default) or an offscreen pass the size of the
  // window, with a stencil. A kept pass holds its picture from one frame to the next: each frame
  // then draws only where its draws differ from the last frame's (see
  // quennor::nvgimpl::Renderer::begin_kept_frame), and `kept_frame` tells where that was. The
  // next kept frame after this call draws the whole target.
  void set_target(std::optional<tarnel::graphics::RenderPassId> pass, bool kept = false);
  [[nodiscard]] const quennor::nvgimpl::KeptFrame& kept_frame() const { return kept_frame_; }

  [[nodiscard]] bool active() const { return active_; }
  [[nodiscard]] quenna::context::Context* context() { return context_ ? &*context_ : nullptr; }
  [[nodiscard]] quennor::nvgimpl::Renderer* gpu_renderer() { return gpu_renderer_ ? &*gpu_renderer_ : nullptr; }
  [[nodiscard]] const FontRegistry& font_registry() const { return font_registry_; }
  [[nodiscard]] const ImageTextures& image_textures() const { return image_textures_; }
  [[nodiscard]] const CustomTextures& custom_textures() const { return custom_textures_; }
  [[nodiscard]] const box_shadow::ShadowTextures& shadow_textures() const { return shadow_textures_; }
  [[nodiscard]] const gradient::RampTextures& ramp_textures() const { return ramp_textures_; }

 private:
  explicit QuennorWindowRenderer(quennor::nvgimpl::WindowMetrics metrics) : metrics_(std::move(metrics)) {}
  quennor::nvgimpl::RendererCtx begin_frame(tarnel::graphics::RenderingBackend& backend);
  void end_frame(tarnel::graphics::RenderingBackend& backend, const paint_scene::QuennorScenePainter& painter);
  [[nodiscard]] static bool draw_log_enabled();

  quennor::nvgimpl::WindowMetrics metrics_;
  std::optional<quennor::nvgimpl::Renderer> gpu_renderer_;
  std::optional<quenna::context::Context> context_;
  FontRegistry font_registry_;
  CustomTextures custom_textures_;
  ImageTextures image_textures_;
  box_shadow::ShadowTextures shadow_textures_;
  gradient::RampTextures ramp_textures_;
  quennor::nvgimpl::KeptFrame kept_frame_;
  bool kept_ = false;
  bool active_ = false;
};

}  // namespace ambrel_quennor::window_renderer
