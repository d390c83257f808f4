#pragma once

// Custom paint sources: code that renders the content of a canvas on demand, as pixels or as an
// existing GL texture. Sources are held in one process-wide registry by source id.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace ambrel_quennor::custom_paint {

// RGBA8 pixels, rows from the top.
struct CustomPixels {
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An existing GL texture, not owned by the renderer.
struct CustomGlTexture {
  std::uint32_t name = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using CustomPaintResult = std::variant<std::monostate, CustomPixels, CustomGlTexture>;

class CustomPaintSource {
 public:
  virtual ~CustomPaintSource() = default;
  // The content at a size in device pixels and a scale (device pixels per CSS pixel).
  [[nodiscard]] virtual CustomPaintResult render(std::uint32_t width, std::uint32_t height, double scale) = 0;
};

// The source registered under the id, or none.
[[nodiscard]] std::shared_ptr<CustomPaintSource> get_custom_paint_source(std::uint64_t source_id);
// Registers (or, with a null source, removes) the source of an id.
void register_custom_paint_source(std::uint64_t source_id, std::shared_ptr<CustomPaintSource> source);

}  // namespace ambrel_quennor::custom_paint
