#pragma once

// The batcher's 40-byte vertex, the layout of its GPU vertex buffer.

#include <array>
#include <cstdint>
#include <vector>

#include "orvale/color.h"
#include "tarnel/graphics/types.h"

namespace orvale::plovek_gl {

struct Vertex {
  std::array<float, 3> position{};
  std::array<float, 2> texcoord{};
  std::array<std::uint8_t, 4> color{};
  // Carried to the shader as "normal"; 2-D drawing writes zeros.
  std::array<float, 4> normal{};

  // A 2-D drawing vertex: the normal is zero.
  [[nodiscard]] static constexpr Vertex new_(float x, float y, float z, float u, float v, color::Color color) {
    return Vertex{{x, y, z}, {u, v}, color::to_bytes(color), {}};
  }
  [[nodiscard]] static constexpr Vertex with_bytes(float x, float y, float z, float u, float v,
                                                   std::array<std::uint8_t, 4> color) {
    return Vertex{{x, y, z}, {u, v}, color, {}};
  }
  friend constexpr bool operator==(const Vertex&, const Vertex&) = default;
};

static_assert(sizeof(Vertex) == 40);

// The attributes of every pipeline of the storage: position, texcoord, color0 (four bytes read as
// floats, not normalised) and normal, all from one vertex buffer.
[[nodiscard]] std::vector<tarnel::graphics::VertexAttribute> vertex_attributes();

}  // namespace orvale::plovek_gl
