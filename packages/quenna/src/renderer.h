#pragma once

// The interface the vector context draws through; a GPU back end implements it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "quenna/cache.h"
#include "quenna/command.h"
#include "quenna/errors.h"
#include "quenna/paint.h"

namespace quenna::renderer {

enum class TextureType : std::uint8_t {
  Rgba,   // 4 bytes a pixel
  Alpha,  // 1 byte a pixel
};

// Bits of the image flags given to create_texture.
using ImageFlags = std::uint32_t;
inline constexpr ImageFlags IMAGE_REPEAT_X = 2;  // sampled repeating across, else clamped at the edges
inline constexpr ImageFlags IMAGE_REPEAT_Y = 4;  // sampled repeating down
inline constexpr ImageFlags IMAGE_PREMULTIPLIED = 16;
inline constexpr ImageFlags IMAGE_NEAREST = 32;
// Updates only fill texels that no draw has read yet (a glyph atlas filled as glyphs are first
// drawn): what was drawn from the texture stays as it was drawn.
inline constexpr ImageFlags IMAGE_GROWS_ONLY = 64;

// What a back end kept of the draws it recorded between `begin_recording` and `end_recording`,
// to record them again later without redoing their work.
class DrawRecording {
 public:
  virtual ~DrawRecording() = default;
  // The memory it holds, roughly.
  [[nodiscard]] virtual std::size_t bytes() const = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // The drawable's width and height in physical pixels.
  [[nodiscard]] virtual std::pair<float, float> view_size() = 0;
  [[nodiscard]] virtual float device_pixel_ratio() = 0;
  virtual errors::Result<> clear_screen(const context::Color& color) = 0;

  virtual errors::Result<context::ImageId> create_texture(TextureType type, std::uint32_t width, std::uint32_t height,
                                                          ImageFlags flags,
                                                          std::optional<std::span<const std::uint8_t>> data) = 0;
  // Rows top to bottom, tightly packed in the texture's format.
  virtual errors::Result<> update_texture(context::ImageId image, std::uint32_t x, std::uint32_t y,
                                          std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> data) = 0;
  virtual errors::Result<> delete_texture(context::ImageId image) = 0;
  virtual errors::Result<context::ImageId> create_texture_from_raw_gl(std::uint32_t gl_texture, std::uint32_t width,
                                                                      std::uint32_t height, ImageFlags flags) = 0;

  // The paths' fill and fringe ranges index `vertices`; bounds are min x, min y, max x, max y.
  virtual errors::Result<> fill(const context::Paint& paint, const context::CompositeOperationState& composite,
                                const context::Scissor& scissor, float fringe, const std::array<float, 4>& bounds,
                                std::span<const cache::Path> paths, std::span<const cache::Vertex> vertices,
                                context::FillRule rule) = 0;
  virtual errors::Result<> stroke(const context::Paint& paint, const context::CompositeOperationState& composite,
                                  const context::Scissor& scissor, float fringe, float stroke_width,
                                  std::span<const cache::Path> paths, std::span<const cache::Vertex> vertices) = 0;
  // Each consecutive three vertices form one triangle.
  virtual errors::Result<> triangles(const context::Paint& paint, const context::CompositeOperationState& composite,
                                     const context::Scissor& scissor, std::span<const cache::Vertex> vertices) = 0;
  virtual errors::Result<> flush() = 0;

  // Draws can be kept: between `begin_recording` and `end_recording` the back end notes what the
  // draws append, and `end_recording` hands it over, or null when it cannot be drawn again as it
  // is (a flush came between, or a draw depends on what came before it). `replay` records a kept
  // recording again, exactly as the draws it kept would record now; false when it cannot, and the
  // caller then draws anew. A back end that keeps nothing (the default) always answers null and
  // false.
  virtual void begin_recording() {}
  [[nodiscard]] virtual std::unique_ptr<DrawRecording> end_recording() { return nullptr; }
  [[nodiscard]] virtual errors::Result<bool> replay(const DrawRecording& /*recording*/) { return false; }
};

}  // namespace quenna::renderer
