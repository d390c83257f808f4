#pragma once

// Fills the reserved texture "_ScreenTexture" with the target as it is just before a draw call of
// a pipeline whose shader reads it.

#include <optional>

#include "tarnel/graphics/rendering_backend.h"

namespace orvale::plovek_gl {

struct MagicSnapshotter {
  tarnel::graphics::PipelineId pipeline;
  // One vertex buffer with a full-screen rectangle, its index buffer, and the snapshot source as
  // image 0.
  tarnel::graphics::Bindings bindings;
  std::optional<tarnel::graphics::RenderPassId> pass;  // renders into the screen texture
  std::optional<tarnel::graphics::TextureId> screen_texture;

  // Builds the snapshot shader, pipeline and rectangle; a shader failure stops the program.
  [[nodiscard]] static MagicSnapshotter new_(tarnel::graphics::RenderingBackend& backend);

  // Copies the target (the window when `source` is none) into the screen texture.
  void snapshot(tarnel::graphics::RenderingBackend& backend, std::optional<tarnel::graphics::RenderPassId> source);
};

}  // namespace orvale::plovek_gl
